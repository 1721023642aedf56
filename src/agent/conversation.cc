/*
 * Turns stop reasons into short names, and an answer cut short into an error that carries its
 * Unfinished record.
 */
#include "agent/conversation.h"

namespace kelvra::agent {

const char* StopName(StopReason stop) {
  switch (stop) {
    case StopReason::End:
      return "end";
    case StopReason::Tool:
      return "tool";
    case StopReason::Length:
      return "length";
    case StopReason::Other:
      return "other";
    case StopReason::None:
      break;
  }
  return "";
}

Error UnfinishedError(Unfinished u) {
  // Reads u.Reason before the next line moves u into the payload.
  std::string text = "unfinished: " + u.Reason + "; say \"continue\" to let it carry on";
  return Error::WithPayload(std::move(text), std::move(u));
}

}  // namespace kelvra::agent
