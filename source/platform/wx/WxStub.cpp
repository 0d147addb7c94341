// The wx implementations of the event loop and the prompts join this library.
namespace plat {
void WxLinkAnchor()
{
}
} // namespace plat
