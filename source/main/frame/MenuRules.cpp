/*
 * Answers from settings which menus and transfers are available. IsMenuUsable joins two files: one
 * says which models are in use, the other lists model codes per menu, and GetModelName and
 * MenuUseKey translate between them. DecideTransfer reads no settings and works from its arguments
 * alone.
 */
#include "main/frame/MenuRules.h"

#include "common/models/ModelUtil.h"
#include "platform/Ini.h"

#include <initializer_list>

// The names are compared for equality with g_strModelNames, so the spelling must match exactly. An
// unknown code gives an empty name, which IsMenuUsable skips.
std::string CMenuRules::GetModelName(int code)
{
    // clang-format off
    switch (code) {
    case 800: return "MV0800";
    case 1200: return "MV1200";
    case 1210: return "MV1200QT";
    case 1300: return "MV1300";
    case 1400: return "MV1400";
    case 2600: return "MV2600";
    case 41: return "TB41";
    case 90: return "TALLIER";
    case 300: return "PX300";
    case 200: return "TB8";
    case 210: return "TB8N";
    default: return {};
    }
    // clang-format on
}

const char* CMenuRules::MenuUseKey(int menuNumber)
{
    // clang-format off
    switch (menuNumber) {
    case 111: return "PLU";
    case 121: return "DISCOUNT";
    case 130: return "TABLE1";
    case 140: return "TABLE2";
    case 150: return "TABLE3";
    case 161: return "REPORT";
    case 171: return "LABEL";
    case 181: return "KEYPAD";
    case 215: return "RECEIPT";
    case 216: return "CHECKSCALE";
    default: return "";
    }
    // clang-format on
}

int CMenuRules::IsMenuUsable(int menuNumber, const plat::IniFile& vrkPc, const plat::IniFile& vrkMenu)
{
    bool on[g_strModelNames.size()];
    // A model without an entry counts as in use. Only the value 1 counts here, while IsTallierOnly
    // accepts any value but 0.
    for (std::size_t i = 0; i < g_strModelNames.size(); ++i)
        on[i] = vrkPc.GetInt("USE_SCALE", g_strModelNames[i], 1) == 1;

    const std::string key = MenuUseKey(menuNumber);
    if (key.empty())
        return 0;
    const std::string value = vrkMenu.GetString("MENUUSE", key, "", 512);

    int pieces = 0;
    std::size_t start = 0;
    // With "800,90" the pieces are "800" (start 0) and "90" (start 4); start then becomes 7, past
    // the length 6, and the loop ends. At most 30 pieces are examined.
    while (start <= value.size() && pieces < 30) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos)
            comma = value.size();
        const std::string name = GetModelName(plat::AtoI(value.substr(start, comma - start)));
        ++pieces;
        if (!name.empty())
            for (std::size_t i = 0; i < g_strModelNames.size(); ++i)
                if (on[i] && name == g_strModelNames[i])
                    return 1;
        start = comma + 1;
    }
    return 0;
}

// One other model in use settles it as false, and so does having no model in use at all.
bool CMenuRules::IsTallierOnly(const plat::IniFile& vrkPc)
{
    bool tallier = false;
    for (const char* model : g_strModelNames) {
        if (vrkPc.GetInt("USE_SCALE", model, 1) == 0)
            continue;
        if (std::string(model) != "TALLIER")
            return false;
        tallier = true;
    }
    return tallier;
}

namespace {
bool In(int code, std::initializer_list<int> list)
{
    for (int c : list)
        if (c == code)
            return true;
    return false;
}
const std::initializer_list<int> kNoMultiDownload = {0x09, 0x19, 0x41, 0x42, 0x43, 0x50, 0x60};
} // namespace

// A refusal carries a text and the number 0. Since 0 also comes with an empty text, the text alone
// tells a refusal.
TransferDecision DecideTransfer(TransferOp op, int r, int t, int n)
{
    const std::string notAllow = "Not allow!";
    const std::string noList = "Not exist IP list.";
    switch (op) {
    case TransferOp::Upload:
        return {"", t == 2 ? 1 : 0};
    case TransferOp::Delete:
        return {"", t == 2 ? 3 : 0};
    case TransferOp::Download:
        if (r == 0x50 || r == 0x60)
            return {notAllow, 0};
        // The list matters only when t is 2, and the check on r comes first: r 0x50 with n 0 gives
        // "Not allow!".
        if (t == 2 && n < 1)
            return {noList, 0};
        return {"", t == 2 ? 2 : 0};
    case TransferOp::MultiDownload:
    case TransferOp::MakeMultiFile:
        if (In(r, kNoMultiDownload))
            return {notAllow, 0};
        if (t == 1)
            return {notAllow, 0};
        // Here n must be at least 1 whatever t is, unlike the single download.
        if (n < 1)
            return {noList, 0};
        return {"", 2};
    case TransferOp::MakeDownloadFile:
        if (In(r, kNoMultiDownload))
            return {"Not allow", 0};
        if (t == 2 && n < 1)
            return {noList, 0};
        return {"", t == 2 ? 2 : 0};
    case TransferOp::Reset:
    case TransferOp::UploadNext:
        return {"", 0};
    }
    return {"", 0};
}
