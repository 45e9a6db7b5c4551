// Owners of curl's C handles.
#pragma once

#include <curl/curl.h>

#include "platform/base/handle.h"

namespace platform::http::detail {

using platform::Handle;

using CurlEasy = Handle<CURL, curl_easy_cleanup>;
using CurlMulti = Handle<CURLM, curl_multi_cleanup>;
using CurlShare = Handle<CURLSH, curl_share_cleanup>;
using CurlUrl = Handle<CURLU, curl_url_cleanup>;
using CurlText = Handle<char, curl_free>;
using CurlList = Handle<curl_slist, curl_slist_free_all>;

} // namespace platform::http::detail
