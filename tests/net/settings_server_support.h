// The settings server as the network tests start it: the pages the build staged, each generated
// page answered by the services, on a free loopback port.
#pragma once

#include <string>

#include "net/http_server.h"
#include "settings/forms/settings_pages.h"

namespace qzs::net {

// Serves the pages below `html_dir` and starts listening; Start's answer, 1 when it listens.
inline int ServeSettingsPages(CEasyHttpServer& server, const std::string& html_dir) {
    server.SetPort(0);
    server.SetDocumentRoot(html_dir + "/");
    server.SetDefaultPage(std::string(kSettingsStartPage));
    for (const std::string& name : SettingsPageNames()) server.AddDynamicPage(name, "dlltest.dll");
    return server.Start();
}

}  // namespace qzs::net
