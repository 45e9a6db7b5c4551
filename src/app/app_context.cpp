#include "app/app_context.h"

#include "app/permissions.h"
#include "app/window_icon.h"
#include "launch/play.h"
#include "murven/settings.h"
#include "platform/os/fatal.h"
#include "platform/webshell/core/spellings.h"

namespace murven {

std::string content_security_policy() {
    const std::string ipc =
        std::string(webshell::ipc_scheme_source) + " " + webshell::ipc_loopback_origin;
    return "default-src 'self' " + ipc +                                      //
           "; img-src 'self' data: asset: " + settings::update_origin + " " + //
           settings::site_origin +                                            //
           "; style-src 'self' 'unsafe-inline'"                               //
           "; font-src 'self'"                                                //
           "; connect-src " +
           ipc;
}

webshell::WindowSettings main_window_settings() {
    webshell::WindowSettings main;
    main.label = std::string(main_label);
    main.page = "index.html";
    main.title = product_name;
    main.width = 1080.0;
    main.height = 640.0;
    main.centered = true;
    main.resizable = false;
    main.maximizable = false;
    main.decorations = false;
    main.shadow = true;
    // The launcher page's own background: the window shows it until the page has painted,
    // instead of the toolkit's light grey.
    main.background_color = webshell::Rgb{0x0a, 0x09, 0x09};
    return main;
}

webshell::Context build_context(std::unique_ptr<webshell::AssetProvider> assets) {
    const std::optional<webshell::SemVer> version = webshell::parse_semver(product_version);
    if (!version)
        platform::os::fatal_error(std::string("the program's version ") + product_version +
                                  " is not a semantic version");

    webshell::Context context;
    context.product_name = product_name;
    context.version = product_version;
    context.identifier = settings::app_identifier;
    context.package.name = product_name;
    context.package.version = *version;
    context.package.authors = "";
    context.package.description = "Launcher do Murven";
    context.package.package_name = "murven-launcher";
    context.windows = {main_window_settings()};
    context.security.csp = content_security_policy();
    context.security.forbid_csp_additions = false;
    context.security.freeze_prototype = false;
    context.inject_script_api = true;
    context.default_window_icon = default_window_icon();
    context.assets = std::move(assets);
    context.permissions = permission_list();
    return context;
}

} // namespace murven
