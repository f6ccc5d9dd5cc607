#pragma once
// One title for a button in every state it shows.
#include <string>

namespace qv {

class Button;

// Sets the title for the normal, selected and disabled states; the
// highlighted state falls back to the normal title.
void commonTitle(Button& button, const std::string& title);

}  // namespace qv
