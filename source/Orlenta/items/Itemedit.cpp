/*
 * Keeps the form's one table of label ids, edit ids and captions, and a map from edit id to
 * enabled state that OnInitDialog fills from that table. Until OnInitDialog has run the map is
 * empty, so IsEditEnabled answers false for every id.
 */
#include "Orlenta/items/Itemedit.h"

const std::array<Citemedit::Field, 15>& Citemedit::Fields()
{
    static const std::array<Field, 15> fields = {{
        {6114, 6026, "Department"},
        {6115, 6027, "PLU No."},
        {6116, 6099, "Name 1"},
        {6117, 6100, "Name 2"},
        {6118, 6101, "Name 3"},
        {6119, 6102, "Unit Price"},
        {6120, 6103, "Sell By Date"},
        {6121, 6104, "Item Code"},
        {6122, 6105, "Group Code"},
        {6123, 6106, "Origin Code"},
        {6124, 6107, "Unit"},
        {6125, 6108, "Ingredient No."},
        {6126, 6109, "Sell By Time"},
        {6127, 6110, "Label No."},
        {6128, 6111, "Container"},
    }};
    return fields;
}

void Citemedit::OnInitDialog()
{
    m_enabled.clear();
    for (const Field& f : Fields())
        m_enabled[f.editId] = true;
    // Must follow the loop, which sets every edit in the table to true, these two included.
    m_enabled[kDeptEdit] = false;
    m_enabled[kPluEdit] = false;
}

bool Citemedit::IsEditEnabled(int editId) const
{
    const auto it = m_enabled.find(editId);
    return it != m_enabled.end() && it->second;
}
