/*
 * Starts a private Xvfb server, connects to it through XCB, and offers its screen, windows and
 * keyboard to the caller. The constructor forks the server, learns the display name from a pipe,
 * and checks the pixel format and the XTEST extension that the other methods rely on. Those
 * methods all use the one connection, and Close undoes both the connection and the process. To
 * type into a program, wait for its window, call FocusLargestWindow, then pass a code from Keycode
 * to PressKey.
 */
#include "Screen.h"

#include "Exceptions.h"
#include "Process.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Reads the display number that the server writes to the pipe once it
// accepts connections, and returns the display's name, ":N".
std::string ReadDisplay(int fd)
{
    std::string number = ":";
    char c = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The limit holds for each byte, not for the whole number.
        if (::poll(&p, 1, 20000) <= 0)
            throw Exception("Xvfb reported no display within 20 s");
        // End of file shows up here only when no process holds the write end any more, which is
        // why the parent closes its copy right after the fork.
        if (::read(fd, &c, 1) != 1)
            throw Exception("Xvfb ended without reporting a display");
        // The newline marks the number as complete: the bytes "12" and a newline give ":12".
        if (c == '\n')
            return number;
        number += c;
    }
}

} // namespace

XScreen::XScreen()
{
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty())
        throw Exception("Xvfb is not installed");
    int fds[2];
    // Close-on-exec keeps both ends out of other programs the suite starts; the child lifts it for
    // the write end alone.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw Exception("cannot make a pipe");
    const std::string fd = std::to_string(fds[1]);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    // Built before the fork so that the child allocates nothing. The pointers lead into xvfb, fd
    // and size, which must stay unchanged until execv.
    std::vector<const char*> argv{xvfb.c_str(), "-displayfd", fd.c_str(), "-screen", "0", size.c_str(),
                                  "-nolisten", "tcp", "-br", "-noreset", nullptr};
    // fork rather than posix_spawn: the server must end with the suite even
    // when the suite is killed (PR_SET_PDEATHSIG), and keep the pipe's end.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::fcntl(fds[1], F_SETFD, 0);
        // Cuts the server off from the suite's terminal and output. If execv fails, the exit
        // closes the pipe and ReadDisplay throws.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(xvfb.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        throw Exception("cannot start Xvfb");
    }
    FServer = pid;
    // The destructor does not run when a constructor throws, so the handler itself closes the pipe
    // and ends what has been started. FServer is set beforehand for that reason.
    try {
        FDisplay = ReadDisplay(fds[0]);
        FConnection = xcb_connect(FDisplay.c_str(), nullptr);
        // xcb_connect returns an object even on failure, which still has to be disconnected; Close
        // does that.
        if (xcb_connection_has_error(FConnection))
            throw Exception("cannot connect to Xvfb on " + FDisplay);
        const xcb_setup_t* setup = xcb_get_setup(FConnection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        // Read copies the image bytes straight into integers and depends on this layout.
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24)
            throw Exception("Xvfb's screen is not 24-bit with LSB-first images");
        FRoot = screen->root;
        FMinKeycode = setup->min_keycode;
        FMaxKeycode = setup->max_keycode;
        // XCB replies are allocated with malloc, hence std::free. The 5 is the length of "XTEST".
        const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> xtest(
            xcb_query_extension_reply(FConnection, xcb_query_extension(FConnection, 5, "XTEST"), nullptr),
            &std::free);
        if (!xtest || !xtest->present)
            throw Exception("Xvfb on " + FDisplay + " has no XTEST extension to press keys with");
        ::close(fds[0]);
    } catch (...) {
        ::close(fds[0]);
        Close();
        throw;
    }
}

XScreen::~XScreen() { Close(); }

void XScreen::Close()
{
    // Disconnects before the server goes away. Resetting both fields makes a second call do
    // nothing.
    if (FConnection) {
        xcb_disconnect(FConnection);
        FConnection = nullptr;
    }
    if (FServer > 0) {
        StopProcess(FServer);
        FServer = -1;
    }
}

std::vector<std::uint32_t> XScreen::Read(int x, int y, int width, int height)
{
    // The rectangle must lie within the screen; otherwise the server answers with an error, the
    // reply is null and the check below throws.
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(width), std::uint16_t(height), ~0u);
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(FConnection, cookie, nullptr), &std::free);
    const std::size_t count = std::size_t(width) * std::size_t(height);
    // Depth 24 comes as 32 bits a pixel, B, G, R, unused.
    if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) != count * 4)
        throw Exception("cannot read the screen of " + FDisplay);
    std::vector<std::uint32_t> pixels(count);
    // On a little-endian machine the bytes 30 20 10 (hex) and an unused one load as 0x102030 under
    // a stray top byte, which the mask clears.
    std::memcpy(pixels.data(), xcb_get_image_data(reply.get()), count * 4);
    for (std::uint32_t& p : pixels)
        p &= 0xffffff;
    return pixels;
}

std::uint32_t XScreen::Pixel(int x, int y)
{
    // Costs a round trip to the server per pixel, so read larger areas with one Read.
    return Read(x, y, 1, 1)[0];
}

int XScreen::TopLevelWindows()
{
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> reply(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr), &std::free);
    if (!reply)
        throw Exception("cannot list the windows of " + FDisplay);
    return xcb_query_tree_children_length(reply.get());
}

void XScreen::FocusLargestWindow()
{
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr), &std::free);
    if (!tree)
        throw Exception("cannot list the windows of " + FDisplay);
    // Points into the reply, so tree has to live as long as the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    xcb_window_t largest = XCB_NONE;
    long largestArea = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, children[i]),
                                            nullptr),
            &std::free);
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, children[i]), nullptr), &std::free);
        // A window can vanish between the listing and these queries; it then has no reply and is
        // passed over like an unmapped one.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const long area = long(geometry->width) * geometry->height;
        // Of windows with equal area, the first listed stays chosen. A 640 × 480 window (307200)
        // wins over one of 400 × 300 (120000).
        if (area > largestArea)
            largest = children[i], largestArea = area;
    }
    if (largest == XCB_NONE)
        throw Exception("no window is mapped on " + FDisplay);
    // The checked request waits for the server's verdict, so the focus is set on return, and a
    // window unmapped in the meantime gives an error.
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(FConnection, xcb_set_input_focus_checked(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, largest,
                                                                   XCB_CURRENT_TIME)),
        &std::free);
    if (error)
        throw Exception("cannot give the keyboard focus to a window on " + FDisplay);
}

std::uint8_t XScreen::Keycode(std::uint32_t keysym)
{
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = FMaxKeycode - FMinKeycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(FConnection, xcb_get_keyboard_mapping(FConnection, FMinKeycode, std::uint8_t(count)),
                                       nullptr),
        &std::free);
    if (!mapping)
        throw Exception("cannot read the keyboard mapping of " + FDisplay);
    // The first column of each keycode's keysyms is what it types unshifted.
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    // The keysyms lie in one flat array: with 4 per keycode, the entry for i = 3 starts at 12. The
    // lowest matching keycode wins.
    for (int i = 0; i < count; ++i)
        if (perKeycode > 0 && keysyms[i * perKeycode] == keysym)
            return std::uint8_t(FMinKeycode + i);
    throw Exception("no key types keysym " + std::to_string(keysym) + " on " + FDisplay);
}

void XScreen::PressKey(std::uint8_t keycode)
{
    // XTest input goes through the server like real keys, so it reaches whichever window has the
    // focus.
    xcb_test_fake_input(FConnection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
    xcb_test_fake_input(FConnection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
    // Requests wait in XCB's buffer until flushed. No reply is awaited, so the program may not
    // have handled the key on return.
    xcb_flush(FConnection);
}
