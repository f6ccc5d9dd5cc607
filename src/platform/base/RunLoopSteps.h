#pragma once
// How long the main loop's units of work (a posted item, a timer's firing)
// held its thread, in real seconds: the longest one and all of them together
// since the last take, which starts counting afresh. A unit that runs the
// loop inside itself counts whole, its inner units too. The script runner
// reports it (QV_SCRIPT_TIMES), so that a stall can be measured from outside.
namespace qv {

struct RunLoopStepTimes {
    double longest = 0;
    double total = 0;
};

RunLoopStepTimes takeRunLoopStepTimes();

// With QV_SCRIPT_TIMES in the environment, writes "SOURCE: TIME EVENT" to
// stderr, TIME being the wall clock in seconds, as the script runner stamps
// its lines: the moments of a run (the program's start, the window's first
// frame, the answer to a tap) can then be measured from outside. Without it,
// nothing.
void stampScriptTime(const char* source, const char* event);

}  // namespace qv
