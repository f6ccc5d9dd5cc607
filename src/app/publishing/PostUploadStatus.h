#pragma once
// The status under the bar of a post being uploaded (the pending posts row,
// PostDataTableViewCell.h, shows it), apart from the row so that the upload
// code and its tests read it without the view tree.
#include <string>

namespace qv {

struct PostUploadStatus {
    // Nothing sent yet, a share of the clip sent, and all of it sent with
    // the service's answer to come.
    static constexpr const char* kWaitingText = "等待上传";
    static constexpr const char* kSendingPrefix = "正在上传 ";
    static constexpr const char* kAwaitingReplyText = "已上传，等待服务器确认…";
    // The status under the bar for a fraction sent: kWaitingText at 0,
    // "正在上传 41%" below 1 (truncated), kAwaitingReplyText from 1 on.
    static std::string statusText(double fraction);
};

}  // namespace qv
