// How much the user can type, in characters: the window's controls hold no more, and the headless
// console holds its lines to the same, so that both send what a peer expects of this program.
#pragma once

namespace input_limits {

inline constexpr int ChatLine = 255;        // the input line, Edit1
inline constexpr int PrivateMessage = 1024; // the private message window's text box

} // namespace input_limits
