#pragma once
// PlainTransfer: the download benchmarks' yardstick, one libcurl easy handle
// (kept between runs, so its connection is too) fetching one URL of the local
// HTTPS server on the calling thread, with nothing of the program around it.

#include <curl/curl.h>

#include <cstdlib>
#include <string>

#include "Desktop/Tests/Market/LocalSourceServer.hpp"

namespace Benchmarks::PlainTransfer {

inline size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

class PlainTransfer {
 public:
  PlainTransfer(const Desktop::LocalSourceServer::LocalSourceServer& server, const std::string& url) {
    for (const auto& line : server.ConnectTable())
      routes_ = curl_slist_append(routes_, (line.Host + ":443:127.0.0.1:" + std::to_string(line.ToPort)).c_str());
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, routes_);
    curl_easy_setopt(easy_, CURLOPT_CAINFO, server.CaFile().c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~PlainTransfer() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(routes_);
  }
  PlainTransfer(const PlainTransfer&) = delete;
  PlainTransfer& operator=(const PlainTransfer&) = delete;

  // The body of one transfer; aborts when it fails.
  const std::string& Run() {
    body_.clear();
    if (curl_easy_perform(easy_) != CURLE_OK) std::abort();
    return body_;
  }

 private:
  CURL* easy_ = curl_easy_init();
  curl_slist* routes_ = nullptr;
  std::string body_;
};

}  // namespace Benchmarks::PlainTransfer
