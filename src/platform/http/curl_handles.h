// Owners of curl's C handles.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace platform::http::detail {

template <class T, auto release>
struct Releaser {
    void operator()(T* handle) const { release(handle); }
};

template <class T, auto release>
using Handle = std::unique_ptr<T, Releaser<T, release>>;

using CurlEasy = Handle<CURL, curl_easy_cleanup>;
using CurlMulti = Handle<CURLM, curl_multi_cleanup>;
using CurlShare = Handle<CURLSH, curl_share_cleanup>;
using CurlUrl = Handle<CURLU, curl_url_cleanup>;
using CurlText = Handle<char, curl_free>;
using CurlList = Handle<curl_slist, curl_slist_free_all>;

} // namespace platform::http::detail
