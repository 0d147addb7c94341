#pragma once
// CMultiDownload: hands the checked scales and the checked items to the main program, which builds
// a download file from them and sends it with its uploader. Three synchronous messages to the
// host's view (WM_CODEDLL_DATA): 4 with the scale list, 111 with the item rows, 1 to start.
//
// The lists handed over stay with the editor until the next hand-over (the host copies what it
// needs during each call and keeps no pointer).
#include "common/include/ScaleNetInfo.h"
#include "common/include/TableRecords.h"
#include "common/plu/PluRow.h"
#include "platform/MessageRouter.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CMultiDownload {
public:
    // The editor's network types (as the host gives them with the scale list).
    static constexpr int kNetworkRs232 = 1;
    static constexpr int kNetworkTcpIp = 2;
    static constexpr int kMaxAddress = 29; // characters of the IP text handed over

    // Fills and sends the lists; 0 when no scale is checked (nothing is sent) or the host refused a
    // list (CODEDLL_REFUSED: nothing more is sent, so the host is never told to start), else 1.
    // `scales`: the checked rows of the editor's scale list, in list order; `rows`: the item rows of
    // the checked grid rows, in grid order.
    int MultiDownload(plat::Handle host, int networkType, const std::vector<ScaleNetInfo>& scales,
                      const std::vector<const PluRow*>& rows);

    // One entry per checked scale; sends command 4. Returns 1, 0 when the host refused the list.
    int SendMultiDownloadScales(plat::Handle host, int networkType, const std::vector<ScaleNetInfo>& scales);
    // One row image per row; sends command 111, then 1 with lParam 1. Returns 1; 0 when the host
    // refused the rows (command 1 is then not sent).
    int SendMultiDownloadRows(plat::Handle host, const std::vector<const PluRow*>& rows);

    // The entry of one scale as it is handed over: on TCP/IP with the address and port of its list
    // entry; on RS-232 with no address and port 20304 (the put file names the RS-232 port).
    static DownloadScaleEntry MakeScaleEntry(int networkType, const ScaleNetInfo& scale);

    // What was handed over last (kept until the next hand-over).
    const std::vector<std::unique_ptr<DownloadScaleEntry>>& Scales() const { return m_scales; }
    std::size_t RowImageCount() const { return m_images.size(); }

private:
    // A row image: one NUL-terminated copy of each field text, and the pointers to them.
    struct RowCopy {
        std::array<std::string, PLU_ROW_IMAGE_FIELDS> texts;
        PLU_ROW_IMAGE image{};
    };

    std::vector<std::unique_ptr<DownloadScaleEntry>> m_scales;
    std::vector<const void*> m_scalePointers;
    std::vector<std::unique_ptr<RowCopy>> m_images;
    std::vector<const void*> m_imagePointers;
};
