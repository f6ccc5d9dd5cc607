#pragma once
// An editing header that includes the capture folder below it, as it may.
#include "app/capture/Recorder.h"
