/*
 * Turns scale list entries and item rows into the records the host reads, keeps them in member
 * vectors and sends arrays of pointers to them. The scales go first and the rows second, and a
 * refusal at either step ends the sequence before the start message. Each record is allocated on
 * its own, so its pointer holds while the vectors grow; the next hand-over of the same list frees
 * it.
 */
#include "Orlenta/exchange/MultiDownload.h"

#include "common/include/PluginApi.h"
#include "common/models/ModelUtil.h"

#include <cstring>

DownloadScaleEntry CMultiDownload::MakeScaleEntry(int networkType, const ScaleNetInfo& scale)
{
    DownloadScaleEntry e;
    std::memset(&e, 0, sizeof e);
    if (networkType == kNetworkRs232) {
        e.byLinkKind = 3;
        e.nSpeed = 9600;
        e.wPort = 20304; // the put file names the data manager's RS-232 port instead
    } else {
        e.byLinkKind = 1;
        // ipText may fill its whole array without a NUL, so the length is bounded by the array
        // size.
        const std::size_t n = strnlen(scale.ipText, sizeof scale.ipText);
        std::string ip(scale.ipText, n);
        while (!ip.empty() && (ip.back() == ' ' || ip.back() == '\t'))
            ip.pop_back();
        std::memcpy(e.szAddress, ip.data(), std::min<std::size_t>(ip.size(), kMaxAddress));
        e.nSpeed = 0;
        e.wPort = scale.port; // the scale's own port, as its list entry says
    }
    e.wTiming = 3000;
    e.byRepeat = 3;
    e.wValue124 = 100;
    e.nModel = CModelUtil::GetCodeBySubType(scale.model);
    return e;
}

int CMultiDownload::SendMultiDownloadScales(plat::Handle host, int networkType,
                                            const std::vector<ScaleNetInfo>& scales)
{
    m_scales.clear();
    m_scalePointers.clear();
    for (const ScaleNetInfo& s : scales) {
        m_scales.push_back(std::make_unique<DownloadScaleEntry>(MakeScaleEntry(networkType, s)));
        m_scalePointers.push_back(m_scales.back().get());
    }
    // The array header lives on the stack, which suffices because Send is synchronous.
    CODEDLL_DATA_ARRAY array{static_cast<int32_t>(m_scalePointers.size()), sizeof(DownloadScaleEntry),
                             m_scalePointers.data()};
    return plat::MessageRouter::Send(host, WM_CODEDLL_DATA, CODEDLL_CMD_SCALES,
                                     reinterpret_cast<std::intptr_t>(&array)) == CODEDLL_REFUSED
               ? 0
               : 1;
}

int CMultiDownload::SendMultiDownloadRows(plat::Handle host, const std::vector<const PluRow*>& rows)
{
    m_images.clear();
    m_imagePointers.clear();
    for (const PluRow* row : rows) {
        if (!row)
            continue;
        // pszField points into the strings of this RowCopy, and a short string may keep its
        // characters inside the string object. The RowCopy must therefore stay where it is; moving
        // the unique_ptr leaves it in place.
        auto copy = std::make_unique<RowCopy>();
        for (std::size_t f = 0; f < PLU_ROW_IMAGE_FIELDS; ++f) {
            copy->texts[f] = row->GetString(f);
            copy->image.pszField[f] = copy->texts[f].c_str();
        }
        m_imagePointers.push_back(&copy->image);
        m_images.push_back(std::move(copy));
    }
    CODEDLL_DATA_ARRAY array{static_cast<int32_t>(m_imagePointers.size()), sizeof(PLU_ROW_IMAGE),
                             m_imagePointers.data()};
    if (plat::MessageRouter::Send(host, WM_CODEDLL_DATA, CODEDLL_CMD_PLU_ROWS,
                                  reinterpret_cast<std::intptr_t>(&array)) == CODEDLL_REFUSED)
        return 0; // the host has no rows to start on
    plat::MessageRouter::Send(host, WM_CODEDLL_DATA, CODEDLL_CMD_SELECT_ALL, 1);
    return 1;
}

int CMultiDownload::MultiDownload(plat::Handle host, int networkType, const std::vector<ScaleNetInfo>& scales,
                                  const std::vector<const PluRow*>& rows)
{
    // Rows are not checked here: an empty list goes out with count 0 and the host's answer
    // decides.
    if (scales.empty())
        return 0;
    if (!SendMultiDownloadScales(host, networkType, scales))
        return 0;
    return SendMultiDownloadRows(host, rows);
}
