#pragma once
// Answers the library's message boxes in process for the length of a test and keeps what they
// asked.
#include "winservices/message_box.h"

#include <map>
#include <vector>

namespace tarquel::test {

class recorded_message_boxes {
  public:
    explicit recorded_message_boxes(int answer = 1 /* IDOK */)
        : previous_(set_message_box_answerer([this, answer](const message_box_request& request) {
              shown.push_back(request);
              return answer;
          })) {}
    recorded_message_boxes(const recorded_message_boxes&) = delete;
    recorded_message_boxes& operator=(const recorded_message_boxes&) = delete;
    ~recorded_message_boxes() { set_message_box_answerer(std::move(previous_)); }

    std::vector<message_box_request> shown;

  private:
    message_box_answerer previous_;
};

// Answers each message box by its title (OK for titles not given) and keeps what they asked.
class answered_message_boxes {
  public:
    explicit answered_message_boxes(std::map<std::wstring, int> answers)
        : answers_(std::move(answers)),
          previous_(set_message_box_answerer([this](const message_box_request& request) {
              shown.push_back(request);
              const auto found = answers_.find(request.title);
              return found == answers_.end() ? 1 /* IDOK */ : found->second;
          })) {}
    answered_message_boxes(const answered_message_boxes&) = delete;
    answered_message_boxes& operator=(const answered_message_boxes&) = delete;
    ~answered_message_boxes() { set_message_box_answerer(std::move(previous_)); }

    std::vector<message_box_request> shown;

  private:
    std::map<std::wstring, int> answers_;
    message_box_answerer previous_;
};

} // namespace tarquel::test
