#include "Orlenta/sheet/SheetTransferItems.h"

#include "Orlenta/sheet/Orlentasheet.h"
#include "common/plu/PluTextCheck.h"
#include "common/plu/PluTransferRecord.h"

#include <unordered_set>

int CSheetTransferItems::RowCount() const
{
    return static_cast<int>(m_sheet.PluGrid().ItemCount());
}

bool CSheetTransferItems::IsRowChecked(int row) const
{
    return row >= 0 && m_sheet.PluGrid().IsRowChecked(static_cast<std::size_t>(row));
}

void CSheetTransferItems::SetRowChecked(int row, bool checked)
{
    if (row >= 0 && row < RowCount())
        m_sheet.PluGrid().SetChecked(static_cast<std::size_t>(row), checked);
}

std::string CSheetTransferItems::CellOfField(int row, int fieldNumber) const
{
    CPluGrid& grid = m_sheet.PluGrid();
    if (row < 0 || row >= RowCount())
        return {};
    // The item carries its row: read the stored value, not the shown text (a lookup column shows
    // "01. Meat" for department 1).
    const PluRow* item = grid.Item(static_cast<std::size_t>(row)).row;
    return item ? item->GetString(static_cast<std::size_t>(fieldNumber)) : std::string();
}

std::string CSheetTransferItems::PluNumberText(int row) const
{
    return CellOfField(row, 2);
}

std::string CSheetTransferItems::DepartmentText(int row) const
{
    const std::string text = CellOfField(row, 1);
    return text.empty() ? "1" : text;
}

bool CSheetTransferItems::DepartmentsOn() const
{
    return m_sheet.DepartmentUse() == 'Y';
}

const PluRow* CSheetTransferItems::ItemOfRow(int row) const
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    return m_sheet.PluGrid().Item(static_cast<std::size_t>(row)).row;
}

std::vector<int> CSheetTransferItems::AllPluNumbers() const
{
    std::vector<int> numbers;
    numbers.reserve(m_sheet.RowCount());
    for (std::size_t i = 0; i < m_sheet.RowCount(); ++i)
        numbers.push_back(static_cast<int>(ReadDecimal(m_sheet.Row(i).Get(2))));
    return numbers;
}

void CSheetTransferItems::PutItemsAside()
{
    // The rows are held one by one, so the items taken out of the grid keep pointing at them.
    m_aside = std::make_unique<ItemsAside>();
    m_aside->modified = m_sheet.IsModified();
    m_aside->grid = m_sheet.PluGrid().TakeItems();
    std::swap(m_aside->rows, m_sheet.Rows());
    m_sheet.SetModified(1);
}

void CSheetTransferItems::RestoreItemsPutAside()
{
    if (!m_aside)
        return;
    m_sheet.PluGrid().ClearItems(); // no item may keep a received row
    std::swap(m_aside->rows, m_sheet.Rows());
    m_sheet.PluGrid().PutItemsBack(std::move(m_aside->grid));
    m_sheet.SetModified(m_aside->modified);
    m_aside.reset(); // the received rows go with it
    m_sheet.UpdateTitle();
}

void CSheetTransferItems::ForgetItemsPutAside()
{
    // The items put aside are replaced for good: those read from the database are removed from it
    // by the next save.
    if (m_aside)
        m_sheet.Rows().TakeDeletionsOf(m_aside->rows);
    m_aside.reset();
}

bool CSheetTransferItems::StoreItem(const PluRow& row, const ReceivedFields& sent, bool update)
{
    // The item is found by its key: the department the scale sent and the PLU number.
    const int plu = static_cast<int>(ReadDecimal(row.Get(2)));
    const int position = m_sheet.LookupPluIndex(m_sheet.RowDepartment(row), plu);
    const PluRow* stored = nullptr;
    const bool replaced = update && position >= 0 && static_cast<std::size_t>(position) < m_sheet.RowCount();
    if (replaced) {
        // The fields the scale sent replace the editor's, an empty one too; the others (the scale
        // keeps no such field) stay as they were.
        // A text that is what the scale keeps of the editor's (cut to its bytes, or with '?' for
        // the characters the country's code page cannot hold) is the editor's text still.
        PluRow& kept = m_sheet.Rows().Edit(static_cast<std::size_t>(position));
        stored = &kept;
        const int codePage = m_sheet.Transfer().Settings().codePage;
        for (std::size_t f = 1; f < kPluRowFields; ++f) {
            if (!sent.present[f])
                continue;
            if (IsPluTextField(static_cast<int>(f)) &&
                IsScaleCopyOf(row.GetString(f), kept.GetString(f), codePage, static_cast<int>(f), sent.model))
                continue;
            kept.Set(f, row.Get(f));
        }
    } else {
        // Rows are held one by one: the grid's items keep pointing at theirs.
        stored = &m_sheet.Row(m_sheet.AddRow(row));
    }
    m_sheet.PluGrid().ShowStoredRow(stored);
    m_sheet.SetModified(1);
    return replaced;
}

bool CSheetTransferItems::LookupShownText(int field, const std::string& code, std::string& shown) const
{
    if (!m_sheet.LookupOfField(field))
        return false;
    m_sheet.FormatLookupCode(code, field, shown);
    return true;
}

void CSheetTransferItems::AfterUpload()
{
    m_sheet.PluGrid().AutoSizeColumns();
    // The grid holds other items now: it shows them from their first columns (the check column and
    // the department), wherever the user had scrolled it before.
    m_sheet.CellEditing().ScrollToLeftEdge();
    m_sheet.UpdateTitle();
}

void CSheetTransferItems::RemoveItems(const std::vector<int>& gridRows)
{
    // Every item is resolved to its row first, by the row it shows; the rows go in one pass.
    std::unordered_set<const PluRow*> doomedRows;
    for (int r : gridRows)
        if (const PluRow* row = ItemOfRow(r))
            doomedRows.insert(row);
    std::vector<std::size_t> doomed;
    for (std::size_t i = 0; i < m_sheet.RowCount(); ++i)
        if (doomedRows.count(&m_sheet.Row(i)))
            doomed.push_back(i);
    if (doomed.empty())
        return;
    m_sheet.PluGrid().ClearItems(); // no item may keep a freed row
    m_sheet.Rows().Erase(doomed);
    m_sheet.RebuildPluIndex();
    m_sheet.PluGrid().ShowPluRows(false);
    m_sheet.SetModified(1);
    m_sheet.UpdateTitle();
}

void CSheetTransferItems::ClearDeleteInScale()
{
    m_sheet.ClearDeleteInScale();
}
