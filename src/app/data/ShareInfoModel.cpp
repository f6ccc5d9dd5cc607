/*
 * Stamps a share page's address with a channel code, starting from the bare address so that codes
 * never pile up.
 */
#include "app/data/ShareInfoModel.h"

#include "platform/ui/Image.h"

namespace qv {

void ShareInfoModel::setUrlWebSource(std::int32_t code) {
    if (code == UrlWebSource_None) return;
    url_ = urlWithOutWebSource + "?shareto=" + std::to_string(code);
}

std::string ShareInfoModel::url() const { return url_.empty() ? urlWithOutWebSource : url_; }

}  // namespace qv
