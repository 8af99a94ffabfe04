/*
 * Serves the web view's requests for the launcher's own scheme from memory: each address is looked
 * up in the asset table and finished exactly once, either as an error or as a stream with its
 * length and type.
 */
#include "shell/gtk/page_scheme.h"

#include "shell/gtk/gobject_ptr.h"

namespace drovanta::gtk_shell {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const AssetTable*>(data);
  auto answer =
      respond_to_page_request(assets, kPageOrigin, webkit_uri_scheme_request_get_uri(request));
  if (!answer || answer->status != 200) {
    const std::string message = answer ? answer->body : "not a page address";
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gssize>(answer->body.size());
  // g_bytes_new copies the body, so the stream stays readable after answer is destroyed on return.
  GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  // Served without a Content-Security-Policy header: the page sets its own rules.
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), answer->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const AssetTable& assets) {
  // The const_cast only fits the table into a gpointer; serve turns it back into const. The null
  // last argument means the web context does not free the table.
  webkit_web_context_register_uri_scheme(web_context, kPageScheme, &serve,
                                         const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace drovanta::gtk_shell
