#pragma once
// The application's own commands of the headless script (see
// platform/ui/ScriptRunner.h; this list is ScriptRunner::help of the
// commands registerScriptCommands adds, and a test holds the two the same):
//
//   login PHONE [CODE]           opens the login chooser from the top screen,
//                                picks the phone way and signs in on the phone
//                                screen as a user would (CODE: the SMS code, by
//                                default the stand-in service's "123456")
//   login messenger|wechat|qq|weibo opens the chooser and picks that way; the
//                                stand-in application answers
//   wait-camera SECONDS          runs the loop until the recording screen is on
//                                top and a press of its record button would
//                                begin recording at once (the camera's pictures
//                                reach the recorder, the segment before is
//                                written and listed), at most SECONDS
//   wait-preview SECONDS         runs the loop until the editor's preview
//                                plays, its first picture shown (the clip's
//                                decoders open and decode it away from the
//                                loop), at most SECONDS
//   network wifi|mobile|none     the network the application sees from then on;
//                                the reachability monitors tell of the change
//                                before the next command runs
//
// Each fails with the reason (the toast shown, or what did not appear) when
// what it waits for does not come within its bound.
namespace qv {

// Adds the commands to every script runner.
void registerScriptCommands();

}  // namespace qv
