#pragma once
// Citemedit: the one-item form "PLU EDIT" (dialog 6005): fifteen labels and fifteen edits, one pair
// per field of an item; the department and PLU number edits are disabled at start. This is its core
// (the controls and their state); the wx dialog is CitemeditWnd. Nothing in the system opens it.
#include <array>
#include <map>

class Citemedit {
public:
    static constexpr int IDD = 6005;
    static constexpr const char* kTitle = "PLU EDIT";
    static constexpr int kDeptEdit = 6026;
    static constexpr int kPluEdit = 6027;

    struct Field {
        int labelId;
        int editId;
        const char* label;
    };
    // Department, PLU number, three name lines, unit price, sell-by period, item code, group code,
    // origin code, unit text, ingredient number, sell-by time, label number, container: labels 6114
    // to 6128, edits 6026, 6027, 6099 to 6111.
    static const std::array<Field, 15>& Fields();

    // Collects the controls (every edit enabled) and disables the department and PLU number edits.
    void OnInitDialog();
    bool IsInitialised() const { return !m_enabled.empty(); }
    // Whether edit `editId` takes input (false for an id that is not one of the form's edits).
    bool IsEditEnabled(int editId) const;

private:
    std::map<int, bool> m_enabled;
};
