#pragma once

#include <string>

namespace kestrune {

enum class MessageKind {
  Information,  // an OK button
  Question,     // Yes and No
  Caution,      // Yes and No, with No as the default: a question before something is replaced
  Error,        // an OK button and the error icon
};

// Where the manager shows its messages, asks its questions and opens web addresses: message boxes
// with the caption "Kestrune" and the shell in the program, a script in tests. Called on the
// dialog's thread.
class Messenger {
 public:
  virtual ~Messenger() = default;
  // Shows the text and waits for the answer: true when a question was answered Yes.
  virtual bool Show(MessageKind kind, const std::string& text) = 0;
  // Opens a web address in the player's browser.
  virtual void OpenAddress(const std::string& address) = 0;
};

}  // namespace kestrune
