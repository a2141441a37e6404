#pragma once

#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "manager/mods/messenger.h"

namespace testing_support {

// Records every message the manager shows and answers its questions from a script.
class ScriptedMessenger : public kestrune::Messenger {
 public:
  struct Shown {
    kestrune::MessageKind Kind;
    std::string Text;
  };

  // The answers to the next questions, in order; a question beyond them fails the test.
  void Answer(std::initializer_list<bool> answers) {
    Answers.insert(Answers.end(), answers.begin(), answers.end());
  }

  bool Show(kestrune::MessageKind kind, const std::string& text) override {
    Messages.push_back({kind, text});
    if (kind != kestrune::MessageKind::Question && kind != kestrune::MessageKind::Caution)
      return false;
    if (Answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return false;
    }
    const bool yes = Answers.front();
    Answers.pop_front();
    return yes;
  }

  void OpenAddress(const std::string& address) override { Opened.push_back(address); }

  // The texts shown since the last call, and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> texts;
    for (const Shown& shown : Messages) texts.push_back(shown.Text);
    Messages.clear();
    return texts;
  }

  std::vector<Shown> Messages;
  std::deque<bool> Answers;
  std::vector<std::string> Opened;  // web addresses
};

}  // namespace testing_support
