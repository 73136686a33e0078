// The least a WebKitGTK program does to reach the first message of its page: one window
// with one view, a message channel, a page that posts once its document is ready. The
// window benchmark starts it on the same display as the program and prints its time
// beside the program's, so what WebKitGTK itself takes on the machine can be told from
// what is the program's own.
//
// usage: bare_page PAGE_FILE   (prints "first" when the page's message arrives)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::puts("first");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bare_page PAGE_FILE\n", stderr);
        return 2;
    }
    // The renderer the program's window module chooses.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gtk_init(nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::first", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "first");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 720, 840);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    if (!uri) return 2;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
