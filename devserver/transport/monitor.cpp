/*
 * Answers one monitoring request with an XML snapshot of an application's counts. The checks run
 * in a fixed order, method, key, action, application, and the first to fail decides the status, so
 * the lookup runs only for a request that has passed the key comparison.
 */
#include "devserver/transport/monitor.hpp"

#include <fmt/format.h>

#include "devserver/base/secret.hpp"
#include "devserver/base/text_codec.hpp"

namespace devserver {

http::Response monitor_response(const http::Request& request, const Config& config,
                                const CountsLookup& counts) {
  if (request.method != "GET" && request.method != "HEAD") return http::error_response(405);
  // A query that does not parse is treated as one without fields and meets the same checks as
  // missing parameters.
  const FormFields q = parse_form(request.query).value_or(FormFields{});
  if (!constant_time_equals(config.monitor_key, field(q, "api_key").value_or(""))) {
    return http::error_response(403);
  }
  if (field(q, "action").value_or("") != "getApplicationInformation")
    return http::error_response(400);
  const auto c = counts(field(q, "app").value_or(""));
  if (!c) return http::error_response(404);
  // The connection count fills two elements through {0}: with 3 connections and 2 streams,
  // connectionCounter.current and clientCount both read 3 and streamCount reads 2.
  http::Response r = http::text_response(
      200, fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><data>"
                       "<connectionCounter.current>{0}</connectionCounter.current>"
                       "<streamCount>{1}</streamCount>"
                       "<clientCount>{0}</clientCount>"
                       "<jp.co.dorn.mediaManager.connectionLimit.maxConnections>{2}"
                       "</jp.co.dorn.mediaManager.connectionLimit.maxConnections>"
                       "<jp.co.dorn.mediaManager.connectionLimit.maxStreams>{3}"
                       "</jp.co.dorn.mediaManager.connectionLimit.maxStreams>"
                       "</data></result>\n",
                       c->connections, c->streams, c->max_connections, c->max_streams));
  r.content_type = "text/xml; charset=utf-8";
  return r;
}

}  // namespace devserver
