// Internal to the launch: the start thread's selection, shared with request_quit.
#pragma once

namespace kalvo {

// Under the game-start mutex: forgets the selected game id, if any.
void drop_selected_game();

}  // namespace kalvo
