// Prints the startup notification messages sent on an X display, one a
// line, as a launcher sees them: the 20-byte pieces of _NET_STARTUP_INFO_BEGIN
// and _NET_STARTUP_INFO put together. Prints "listening" once it listens;
// runs until killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

}  // namespace

int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot connect to the X server\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  // A round trip: the server has taken the mask before "listening".
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("listening\n");
  std::fflush(stdout);

  std::map<xcb_window_t, std::string> partial;  // by sender, until its NUL
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      if (message->format == 8 && (message->type == begin || message->type == more)) {
        std::string& text = partial[message->window];
        if (message->type == begin) text.clear();
        const char* bytes = reinterpret_cast<const char*>(message->data.data8);
        const std::size_t length = strnlen(bytes, 20);
        text.append(bytes, length);
        if (length < 20) {
          std::printf("%s\n", text.c_str());
          std::fflush(stdout);
          partial.erase(message->window);
        }
      }
    }
    std::free(event);
  }
  return 0;
}
