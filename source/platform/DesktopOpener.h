#pragma once
// Opening a web address with the desktop's own program for it (the browser), through the desktop's
// opener (xdg-open). The opener is started without a shell and is never waited for on the calling
// thread: it may keep running as long as the browser it started. Its answer comes back on the main
// loop; an opener that ends with a failure soon after the start means the page could not be shown,
// one that is still running by then has handed the page over.
#include <functional>
#include <string>
#include <vector>

namespace plat {

class IDesktopOpener {
public:
    // ok: the page was handed to the desktop; error: why not (plain words).
    using Done = std::function<void(bool ok, const std::string& error)>;
    virtual ~IDesktopOpener() = default;
    // `done` runs later on the main loop (never inside Open); dropped when the loop has gone.
    virtual void Open(const std::string& address, Done done) = 0;
};

// True for an "http://" or "https://" address with a host and without blanks or control characters
// (what a browser is given; anything else is not handed to the opener).
bool IsWebAddress(const std::string& address);

class XdgOpener : public IDesktopOpener {
public:
    // `program`: the opener and any arguments before the address (tests use stand-ins).
    explicit XdgOpener(std::vector<std::string> program = {"xdg-open"}, int answerWithinMs = 15000)
        : m_program(std::move(program)), m_answerWithinMs(answerWithinMs)
    {
    }
    void Open(const std::string& address, Done done) override;

private:
    std::vector<std::string> m_program;
    int m_answerWithinMs;
};

// The opener of the process (an XdgOpener until another is installed; null restores it).
IDesktopOpener& DesktopOpener();
void SetDesktopOpener(IDesktopOpener* opener);

} // namespace plat
