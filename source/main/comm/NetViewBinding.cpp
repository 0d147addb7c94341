/*
 * Forwards each call of the network control unchanged to the program's view, so that the control
 * depends on the INetView interface and not on the view's class.
 */
#include "main/comm/NetViewBinding.h"

#include "main/view/VRKmgrView.h"

namespace {

class CNetViewBinding final : public INetView {
public:
    // Only a reference is kept, so the view must outlive the binding.
    explicit CNetViewBinding(CVRKmgrView& view) : m_view(view) {}
    void OnRecvData(const INTERPRETER_PACKET& packet) override { m_view.OnRecvData(packet); }
    void CallSetNetStatus(int index, const ScaleNetInfo& entry) override
    {
        m_view.CallSetNetStatus(index, entry);
    }
    void SendNetList() override { m_view.SendNetList(); }
    void OnTransferDelete() override { m_view.OnTransferDelete(); }
    void OnSerialDataRecv(int slot, char letter, const void* data, int length) override
    {
        m_view.OnSerialDataRecv(slot, letter, data, length);
    }
    void OnSerialResult(int slot, int sequence, char request, char result, int value) override
    {
        m_view.OnSerialResult(slot, sequence, request, result, value);
    }
    void CallCodeWrite(int slot, int number, int address, int value, const void* data, int length) override
    {
        m_view.CallCodeWrite(slot, number, address, value, data, length);
    }

private:
    CVRKmgrView& m_view;
};

} // namespace

// The caller owns the returned binding; destroying it leaves the view itself untouched.
std::unique_ptr<INetView> MakeNetView(CVRKmgrView& view)
{
    return std::make_unique<CNetViewBinding>(view);
}
