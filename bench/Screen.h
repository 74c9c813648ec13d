#pragma once
// An X server of the suite's own: Xvfb with one 1280 × 800 × 24 screen,
// black root (-br), no window manager, so that windows land where they ask
// and the screen between two programs is plain black. Its pixels are read
// back through XCB, and keys are pressed on it through XTest.

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

class XScreen {
public:
    static constexpr int kWidth = 1280, kHeight = 800;

    // Starts the server (it picks a free display and reports it through
    // -displayfd) and connects to it. Throws Exception on failure.
    XScreen();
    // Disconnects and ends the server.
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    // ":N", for the DISPLAY of the programs started on it.
    const std::string& Display() const { return FDisplay; }
    // The rectangle's pixels, rows top first, as 0xRRGGBB.
    std::vector<std::uint32_t> Read(int x, int y, int width, int height);
    std::uint32_t Pixel(int x, int y);
    // The windows on the root (created by clients, mapped or not).
    int TopLevelWindows();
    // Gives the keyboard focus to the largest mapped window on the root, as
    // a window manager gives it to a new window (toolkits take a window as
    // active only from a focus change). Throws when none is mapped.
    void FocusLargestWindow();
    // The key that types `keysym` without modifiers (XK_Right, 'n', ...).
    std::uint8_t Keycode(std::uint32_t keysym);
    // Presses and releases that key, as a user would, and sends both at once.
    void PressKey(std::uint8_t keycode);

private:
    void Close();

    int FServer = -1; // the server's process id
    std::string FDisplay;
    xcb_connection_t* FConnection = nullptr;
    std::uint32_t FRoot = 0;
    std::uint8_t FMinKeycode = 0, FMaxKeycode = 0;
};
