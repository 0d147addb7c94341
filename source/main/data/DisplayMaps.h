#pragma once
// CDisplayMaps: the display texts of the linked codes of item fields. Each map goes from a display
// text ("code, dot, blank, name", e.g. "05. Meat") to the code as decimal text, and always holds
// "00. <U>" -> "0" with U the undefined-code text. FormatLinkedValue turns the code of an item field
// into its display text through the field's map.
//
// Maps, their sources and key forms (the field numbers whose values they show):
//   departments   TABLE1_DEPT      "%02d. %s" DEPT_CODE, DEPT_NAME       1, 61, 62, 64, 71
//   tax rates     TABLE1_TAXRATE   "%d. Type%d, Rate%d"                   8
//   groups        TABLE1_GROUP     "%02d. %s"                             9
//   tares         TABLE1_TARE      "%02d. %s"                             12
//   piece units   TABLE1_PCSUNIT   "%d. %s"                               15
//   origins       TABLE1_ORIGIN    "%03d. %s"                             55
//   barcodes      TABLE1_BARCODE   "%02d. %s" BARCODE_NUM, _DESCRIPTION   85, 86
//   labels        TABLE1_LABEL     "%02d. %s"                             90
//   ingredients   INGREDIENT       "%03d. %s"                             25
//   traceability  TRACEABILITY     "%02d. %s"                             35
//   nutrition     NUTRITION_FACT   "%03d. %s" ..._CODE, ..._DESCRIPTION   70
// Fields 4 and 5 have maps of their own that nothing fills. Keys and codes lose their trailing
// white space; an equal key is replaced.
//
// Each map keeps a reverse index from code to display text, so a lookup costs one hash probe (not a
// walk of the map per item field). When several display texts carry one code, the one that came
// first wins: the "00. <U>" entry for code 0, otherwise the first row the database returned.
#include <array>
#include <string>
#include <unordered_map>

class CADODatabase;
class CPluOptions;

class CDisplayMaps {
public:
    enum Map : int {
        kField5,
        kDept,
        kField4,
        kTaxRate,
        kGroup,
        kTare,
        kPcsUnit,
        kIngredient,
        kTraceability,
        kOrigin,
        kNutrition,
        kBarcode,
        kLabel,
        kMapCount
    };
    using Entries = std::unordered_map<std::string, std::string>;

    // Rebuild the code-and-name maps (departments ... labels) whose selecting field numbers include
    // `field` (0: all of them), and the text maps (ingredients, traceability, nutrition facts).
    // Nothing happens while the database is closed; a map whose query fails keeps only "00. <U>".
    void BuildCodeNameMaps(CADODatabase& db, int field, const std::string& undefined);
    void BuildTextCodeMaps(CADODatabase& db, int field, const std::string& undefined);

    // The display text of the code `code` of item field `field`.
    std::string FormatLinkedValue(const std::string& code, int field, const CPluOptions& options) const;
    // The same into `out` (its storage is reused: the item loader calls it for every linked field).
    void FormatLinkedValue(const std::string& code, int field, const CPluOptions& options,
                           std::string& out) const;

    const Entries& Get(Map map) const { return m_maps[map].forward; }
    // The map FormatLinkedValue uses for a field; -1 when the field has none.
    static int MapOfField(int field);

private:
    struct Table {
        Entries forward;
        std::unordered_map<std::string, std::string> reverse; // code -> display text
    };
    void Build(CADODatabase& db, Map map, const std::string& undefined);
    void Add(Table& t, std::string key, std::string code);

    std::array<Table, kMapCount> m_maps;
};
