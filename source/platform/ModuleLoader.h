#pragma once
// Loading shared modules (plug-ins, interpreter libraries) by the file name the system gives them,
// and binding their exports by name.
//  - "X.dll" is "X.so" here (any other name is taken as given);
//  - the program folder is searched first, then the folder the caller names; the file name is
//    matched without regard to case; a name with a folder in it is also tried as given;
//  - a missing file or export leaves a readable error text.
#include <string>
#include <vector>

namespace plat {

// "code02.dll" -> "code02.so" (the extension is matched without regard to case).
std::string ModuleFileName(const std::string& name);

class Module {
public:
    Module() = default;
    ~Module() { Unload(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;

    // Loads `name` (unloading what was loaded before). `folder` is searched after the program folder.
    // False with Error() set when the file is not found or cannot be loaded.
    bool Load(const std::string& name, const std::string& folder = {});
    // The file Load would load for `name` and `folder`, searched the same way; empty when there is none.
    static std::string Locate(const std::string& name, const std::string& folder = {});
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }

    // The export `name`, or null (Error() then names the export and the file).
    void* Symbol(const char* name);
    template <class Fn> Fn Bind(const char* name) { return reinterpret_cast<Fn>(Symbol(name)); }
    // Checks that every name is exported; false with Error() naming the missing ones.
    bool HasExports(const std::vector<std::string>& names);

    const std::string& Path() const { return m_path; } // the file that was loaded
    const std::string& Error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_path;
    std::string m_error;
};

} // namespace plat
