#pragma once
// CSheetTransferItems: the transfer engine's view of the editor's items — the grid's items in list
// order with their check marks, the sheet's rows behind them, and the upload's row store. Received
// items are stored into the sheet's rows; the grid shows them again once, when the upload is through.
#include "Orlenta/grid/PluGrid.h"
#include "Orlenta/items/PluRows.h"
#include "Orlenta/transfer/TransferLinks.h"

#include <memory>

class COrlentasheet;

class CSheetTransferItems : public ITransferItems {
public:
    explicit CSheetTransferItems(COrlentasheet& sheet) : m_sheet(sheet) {}

    int RowCount() const override;
    bool IsRowChecked(int row) const override;
    void SetRowChecked(int row, bool checked) override;
    std::string PluNumberText(int row) const override;
    std::string DepartmentText(int row) const override;
    bool DepartmentsOn() const override;
    const PluRow* ItemOfRow(int row) const override;
    std::vector<int> AllPluNumbers() const override;

    void PutItemsAside() override;
    void RestoreItemsPutAside() override;
    void ForgetItemsPutAside() override;
    bool StoreItem(const PluRow& row, const ReceivedFields& sent, bool update) override;
    bool LookupShownText(int field, const std::string& code, std::string& shown) const override;
    void AfterUpload() override;
    void RemoveItems(const std::vector<int>& gridRows) override;
    void ClearDeleteInScale() override;

private:
    std::string CellOfField(int row, int fieldNumber) const;

    // What an overwrite upload put aside: the rows (the grid's items point at them), the grid's items
    // and the modified flag.
    struct ItemsAside {
        CPluRows rows;
        CPluGrid::ItemsPutAside grid;
        int modified = 0;
    };

    COrlentasheet& m_sheet;
    std::unique_ptr<ItemsAside> m_aside;
};
