#pragma once
// CDataOption: the PLU structure options in DATAOPTION.INI ("ZEV\Norvale\DATAOPTION.INI" in the
// user's documents), which the editor, the host and the interpreters share.
//
//   [FILE_INFO]      FILE_VER (default "1"), MODEL_LIST (default "1200")
//   [PLU_STRUCTURE_<MODEL_LIST without its commas>]
//                    PLU_STRUCTURE_USE ("1" or "2"), PLU_STRUCTURE_ITEM_COUNT (default "0"),
//                    PLU_FIELD<i>_CODE and PLU_FIELD<i>_LEVEL for i = 1 .. the count (default "0")
//
// Values are read whole: a model list such as "1200,1210,1400" names its own section.
#include <string>
#include <vector>

class CDataOption {
public:
    static constexpr int kMaxItems = 1000; // items of a structure section read at most
    explicit CDataOption(std::string path) : m_path(std::move(path)) {}
    // The file under a documents root.
    static std::string PathUnder(const std::string& documentsRoot);
    const std::string& Path() const { return m_path; }

    std::string LoadDataOptionVersion() const; // FILE_VER
    std::string ModelList() const;             // MODEL_LIST
    // "PLU_STRUCTURE_" and the model list without its commas.
    std::string StructureSection() const;
    // The field numbers that the structure section marks available (level not 0), in file order.
    // A missing section marks none.
    std::vector<int> LoadModelPluStructure() const;
    // PLU_STRUCTURE_USE = "2" when the editor's structure is in use, else "1". False when the file
    // could not be written (it then holds what it held before).
    bool WritePluStructureUse(bool inUse) const;

private:
    std::string m_path;
};
