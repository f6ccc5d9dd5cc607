#pragma once
// A spinning image over a button while its request runs.
namespace qv {

class Button;

constexpr int kButtonLoadingTag = 1001;

// Clears the title in every state and spins "plr_refresh_loading" in the
// middle of the button (an image view of tag 1001); a second call leaves
// one spinner.
void loading(Button& button);
// Removes the spinner, if any; the caller restores the title.
void loadingCancel(Button& button);

}  // namespace qv
