// A capture file that includes the editing screen above it.
#include "app/core/AppSetting.h"
#include "app/editing/Editor.h"
#include "app/capture/Recorder.h"
