#include "facility_harness.h"

namespace webshell {
namespace {

class Menus : public testing::FacilityHarness {
protected:
    Menus() {
        add_image_facilities(router, {&resources, nullptr});
        MenuHooks hooks;
        hooks.popup = [this](const std::shared_ptr<MenuNode>& menu, std::string_view window,
                             std::optional<std::pair<double, double>> at) {
            std::string entry = "popup " + std::to_string(menu->rid) + " in " + std::string(window);
            if (at)
                entry +=
                    " at " + std::to_string(int(at->first)) + "," + std::to_string(int(at->second));
            calls.push_back(entry);
            return platform::Expected<void, std::string>();
        };
        hooks.set_window_menu = [this](const std::shared_ptr<MenuNode>& menu,
                                       std::string_view window) {
            calls.push_back("bar " + (menu ? std::to_string(menu->rid) : std::string("none")) +
                            " in " + std::string(window));
            return platform::Expected<void, std::string>();
        };
        hooks.changed = [this] {
            ++changes;
        };
        add_menu_facilities(router, {&resources, std::move(hooks)});
    }

    // Makes a node and gives its resource id.
    std::string make(const std::string& args) {
        const std::string answer = value("menu:new", args);
        const auto parsed = platform::json::parse(answer);
        if (!parsed || parsed->find("rid") == nullptr)
            return "0";
        return std::to_string(*parsed->find("rid")->get_if<std::uint64_t>());
    }

    // The ids of a menu's items, comma-separated.
    std::string ids(const std::string& rid) {
        const auto parsed = platform::json::parse(value("menu:items", "{\"rid\":" + rid + "}"));
        std::string out;
        for (const auto& item : *parsed->get_if<platform::json::Array>())
            out += (out.empty() ? "" : ",") + *item.find("id")->get_if<std::string>();
        return out;
    }

    std::vector<std::string> calls;
    int changes = 0;
};

TEST_F(Menus, NewNodesAnswerTheirIdentifiers) {
    EXPECT_EQ(value("menu:new", R"({"kind":"menu"})"), R"({"rid":1,"id":"menu-1","kind":"menu"})");
    EXPECT_EQ(value("menu:new", R"({"kind":"check","id":"mute","text":"Mute","checked":true})"),
              R"({"rid":2,"id":"mute","kind":"check"})");
    EXPECT_EQ(value("menu:is_checked", R"({"rid":2})"), "true");
    EXPECT_EQ(value("menu:text", R"({"rid":2})"), "\"Mute\"");
    EXPECT_EQ(value("menu:new", R"({"kind":"predefined","item":"copy"})"),
              R"({"rid":3,"id":"menu-3","kind":"predefined"})");
    EXPECT_EQ(value("menu:text", R"({"rid":3})"), "\"Copy\"");
    EXPECT_EQ(value("menu:new", R"({"kind":"item","text":"Off","enabled":false})"),
              R"({"rid":4,"id":"menu-4","kind":"item"})");
    EXPECT_EQ(value("menu:is_enabled", R"({"rid":4})"), "false");
    // A menu made with its items holds them in order.
    EXPECT_EQ(value("menu:new", R"({"kind":"submenu","text":"More","items":[4,2,3]})"),
              R"({"rid":5,"id":"menu-5","kind":"submenu"})");
    EXPECT_EQ(ids("5"), "menu-4,mute,menu-3");
}

TEST_F(Menus, TreeEdits) {
    const std::string menu = make(R"({"kind":"menu"})");
    const std::string a = make(R"({"kind":"item","id":"a"})");
    const std::string b = make(R"({"kind":"item","id":"b"})");
    const std::string c = make(R"({"kind":"item","id":"c"})");
    const std::string sub = make(R"({"kind":"submenu","id":"sub"})");
    const std::string deep = make(R"({"kind":"check","id":"deep"})");
    auto with = [&](const std::string& more) {
        return "{\"rid\":" + menu + "," + more + "}";
    };

    EXPECT_EQ(value("menu:append", with("\"items\":[" + b + "]")), "null");
    EXPECT_EQ(value("menu:prepend", with("\"items\":[" + a + "]")), "null");
    EXPECT_EQ(value("menu:append", with("\"items\":[" + sub + "]")), "null");
    EXPECT_EQ(value("menu:insert", with("\"items\":[" + c + "],\"position\":2")), "null");
    EXPECT_EQ(value("menu:append", "{\"rid\":" + sub + ",\"items\":[" + deep + "]}"), "null");
    EXPECT_EQ(ids(menu), "a,b,c,sub");
    EXPECT_EQ(changes, 5);

    // get looks below submenus too.
    EXPECT_EQ(value("menu:get", with("\"id\":\"deep\"")),
              "{\"rid\":" + deep + ",\"id\":\"deep\",\"kind\":\"check\"}");
    EXPECT_EQ(value("menu:get", with("\"id\":\"nothing\"")), "null");

    EXPECT_EQ(value("menu:remove", with("\"item\":" + b)), "null");
    EXPECT_EQ(value("menu:remove_at", with("\"position\":0")),
              "{\"rid\":" + a + ",\"id\":\"a\",\"kind\":\"item\"}");
    EXPECT_EQ(ids(menu), "c,sub");

    struct Row {
        std::string command;
        std::string args;
        std::string answer;
    };
    const Row rows[] = {
        {"menu:insert", with("\"items\":[" + a + "],\"position\":3"),
         "reject position 3 is out of range for menu " + menu + " of 2 items"},
        {"menu:remove_at", with("\"position\":2"),
         "reject position 2 is out of range for menu " + menu + " of 2 items"},
        {"menu:remove", with("\"item\":" + b), "reject item " + b + " is not in menu " + menu},
        // No submenu can end up inside itself, however deep.
        {"menu:append", "{\"rid\":" + sub + ",\"items\":[" + sub + "]}",
         "reject submenu " + sub + " cannot be placed inside itself"},
        {"menu:append", with("\"items\":[" + menu + "]"),
         "reject resource id " + menu + " is a menu; only submenus and items go inside a menu"},
        // Items cannot hold items.
        {"menu:append", "{\"rid\":" + a + ",\"items\":[" + b + "]}",
         "reject resource id " + a + " is not a menu or submenu"},
        // One bad item refuses the whole call: the good ones before it are not added.
        {"menu:append", with("\"items\":[" + a + ",999]"), "reject resource id 999 is invalid"},
        {"menu:append", with("\"items\":" + a),
         "reject invalid args `items` for command `menu:append`: invalid type: integer `" + a +
             "`, expected a sequence of u64"},
        {"menu:insert", with("\"items\":[]"),
         "reject invalid args `position` for command `menu:insert`: command menu:insert missing "
         "required key position"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command + " " + row.args);
        EXPECT_EQ(run(row.command, row.args), row.answer);
    }
    EXPECT_EQ(ids(menu), "c,sub");
}

TEST_F(Menus, ItemStateAndWhichKindsHaveIt) {
    const std::string menu = make(R"({"kind":"menu"})");
    const std::string item = make(R"({"kind":"item","text":"Open"})");
    const std::string check = make(R"({"kind":"check","text":"Sound"})");
    const std::string icon = make(R"({"kind":"icon","text":"Logo"})");
    const std::string separator = make(R"({"kind":"predefined","item":"separator"})");
    const std::string image = value("image:new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
    auto on = [](const std::string& rid, const std::string& more = "") {
        return "{\"rid\":" + rid + (more.empty() ? "" : "," + more) + "}";
    };

    EXPECT_EQ(value("menu:set_text", on(item, "\"text\":\"Open…\"")), "null");
    EXPECT_EQ(value("menu:text", on(item)), "\"Open…\"");
    EXPECT_EQ(value("menu:set_enabled", on(item, "\"enabled\":false")), "null");
    EXPECT_EQ(value("menu:is_enabled", on(item)), "false");
    EXPECT_EQ(value("menu:set_checked", on(check, "\"checked\":true")), "null");
    EXPECT_EQ(value("menu:is_checked", on(check)), "true");
    EXPECT_EQ(value("menu:set_accelerator", on(item, "\"accelerator\":\"CmdOrCtrl+O\"")), "null");
    EXPECT_EQ(value("menu:set_accelerator", on(item, "\"accelerator\":null")), "null");
    EXPECT_EQ(value("menu:set_icon", on(icon, "\"icon\":" + image)), "null");
    // The item keeps its picture after the page lets go of the image.
    EXPECT_EQ(value("resources:close", on(image)), "null");
    EXPECT_EQ(value("menu:set_icon", on(icon, "\"icon\":null")), "null");
    EXPECT_EQ(changes, 7);

    struct Row {
        std::string command;
        std::string args;
        std::string answer;
    };
    const Row rows[] = {
        {"menu:text", on(menu), "reject menu " + menu + " has no text"},
        {"menu:set_text", on(separator, "\"text\":\"x\""),
         "reject separator " + separator + " has no text"},
        {"menu:is_checked", on(item), "reject item " + item + " has no check mark"},
        {"menu:set_enabled", on(menu, "\"enabled\":true"),
         "reject menu " + menu + " cannot be enabled or disabled"},
        {"menu:set_icon", on(check, "\"icon\":" + image), "reject check " + check + " has no icon"},
        {"menu:set_icon", on(icon, "\"icon\":" + item),
         "reject resource id " + item + " is not an image"},
        {"menu:text", on(image), "reject resource id " + image + " is invalid"},
        {"menu:set_accelerator", on(menu, "\"accelerator\":\"Ctrl+A\""),
         "reject menu " + menu + " takes no accelerator"},
        {"menu:set_accelerator", on(item, "\"accelerator\":\"Ctrl+Hyper+A\""),
         "reject invalid args `accelerator` for command `menu:set_accelerator`: invalid "
         "accelerator `Ctrl+Hyper+A`: unknown modifier `Hyper`"},
        {"menu:set_checked", on(check, "\"checked\":1"),
         "reject invalid args `checked` for command `menu:set_checked`: invalid type: integer "
         "`1`, expected a boolean"},
        {"menu:set_text", on(item),
         "reject invalid args `text` for command `menu:set_text`: command menu:set_text missing "
         "required key text"},
        {"menu:new", R"({"kind":"button"})",
         "reject invalid args `kind` for command `menu:new`: unknown variant `button`, expected "
         "one of `menu`, `submenu`, `item`, `check`, `icon`, `predefined`"},
        {"menu:new", R"({"kind":"predefined","item":"quit"})",
         "reject invalid args `item` for command `menu:new`: unknown predefined item `quit`, "
         "expected one of `separator`, `undo`, `redo`, `cut`, `copy`, `paste`, `select_all`, "
         "`minimize`, `close_window`"},
        {"menu:new", R"({"kind":"item","text":false})",
         "reject invalid args `text` for command `menu:new`: invalid type: boolean `false`, "
         "expected a string"},
        {"menu:new", R"({"kind":"icon","icon":12345})", "reject resource id 12345 is invalid"},
    };
    const std::size_t before = resources.size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command + " " + row.args);
        EXPECT_EQ(run(row.command, row.args), row.answer);
    }
    // A refused menu:new leaves nothing behind.
    EXPECT_EQ(resources.size(), before);
    EXPECT_EQ(changes, 7);
}

TEST_F(Menus, ReleasedItemsInsideAMenuComeBackWhenNamed) {
    const std::string item = make(R"({"kind":"item","id":"keep"})");
    const std::string menu = make("{\"kind\":\"menu\",\"items\":[" + item + "]}");
    EXPECT_EQ(value("resources:close", "{\"rid\":" + item + "}"), "null");
    EXPECT_EQ(run("menu:text", "{\"rid\":" + item + "}"),
              "reject resource id " + item + " is invalid");
    // The menu still holds it, and naming it gives the page its identifier back.
    EXPECT_EQ(ids(menu), "keep");
    EXPECT_EQ(value("menu:set_text", "{\"rid\":" + item + ",\"text\":\"Kept\"}"), "null");

    // Releasing the menu leaves the items the page still holds.
    EXPECT_EQ(value("resources:close", "{\"rid\":" + menu + "}"), "null");
    EXPECT_EQ(value("menu:text", "{\"rid\":" + item + "}"), "\"Kept\"");
    EXPECT_EQ(run("menu:items", "{\"rid\":" + menu + "}"),
              "reject resource id " + menu + " is invalid");
}

TEST_F(Menus, PopupsWindowMenusAndOtherDesktopsMenus) {
    const std::string item = make(R"({"kind":"item"})");
    const std::string menu = make("{\"kind\":\"menu\",\"items\":[" + item + "]}");
    EXPECT_EQ(value("menu:popup", "{\"rid\":" + menu + "}"), "null");
    EXPECT_EQ(value("menu:popup", "{\"rid\":" + menu + ",\"at\":{\"x\":10,\"y\":20.5}}"), "null");
    EXPECT_EQ(run("menu:popup", "{\"rid\":" + item + "}"),
              "reject resource id " + item + " is not a menu or submenu");
    EXPECT_EQ(run("menu:popup", "{\"rid\":" + menu + ",\"at\":[1,2]}"),
              "reject invalid args `at` for command `menu:popup`: invalid type: sequence, "
              "expected a position {x, y}");
    EXPECT_EQ(value("menu:set_as_window_menu", "{\"rid\":" + menu + "}"), "null");
    EXPECT_EQ(value("menu:set_as_window_menu", "{\"rid\":null}"), "null");
    EXPECT_EQ(calls, (std::vector<std::string>{"popup " + menu + " in main",
                                               "popup " + menu + " in main at 10,20",
                                               "bar " + menu + " in main", "bar none in main"}));
    for (const char* name : {"set_as_app_menu", "set_as_windows_menu", "set_as_help_menu"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(std::string("menu:") + name, "{\"rid\":" + menu + "}"),
                  std::string("reject ") + name + " is not available on this platform");
    }

    // The default menu: Edit and Window submenus of predefined items.
    const auto root = platform::json::parse(value("menu:create_default"));
    ASSERT_TRUE(root.has_value());
    const std::string rid = std::to_string(*root->find("rid")->get_if<std::uint64_t>());
    const auto submenus = platform::json::parse(value("menu:items", "{\"rid\":" + rid + "}"));
    ASSERT_EQ(submenus->get_if<platform::json::Array>()->size(), 2u);
    const std::string edit = std::to_string(
        *(*submenus->get_if<platform::json::Array>())[0].find("rid")->get_if<std::uint64_t>());
    EXPECT_EQ(value("menu:text", "{\"rid\":" + edit + "}"), "\"Edit\"");
}

TEST_F(Menus, ActivationTurnsACheckOver) {
    MenuNode check;
    check.kind = MenuKind::check;
    check.id = "sound";
    EXPECT_EQ(menu_activated(check), R"({"id":"sound","checked":true})");
    EXPECT_EQ(menu_activated(check), R"({"id":"sound","checked":false})");
    MenuNode item;
    item.id = "open";
    EXPECT_EQ(menu_activated(item), R"({"id":"open"})");
}

TEST(Accelerators, Reading) {
    struct Row {
        const char* text;
        const char* parsed;
    };
    auto show = [](const platform::Expected<Accelerator, std::string>& a) -> std::string {
        if (!a)
            return a.error();
        return std::string(a->control ? "C" : "") + (a->alt ? "A" : "") + (a->shift ? "S" : "") +
               (a->super ? "M" : "") + " " + a->key;
    };
    const Row rows[] = {
        {"CmdOrCtrl+Q", "C q"},
        {"ctrl+shift+f5", "CS F5"},
        {"Alt+Enter", "A Return"},
        {"Super+PageDown", "M Page_Down"},
        {"Ctrl++", "C plus"},
        {"Shift+Plus", "S plus"},
        {"F24", " F24"},
        {"Ctrl+", "invalid accelerator `Ctrl+`: no key"},
        {"", "invalid accelerator ``: no key"},
        {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key after the modifiers"},
        {"Ctrl+F25", "invalid accelerator `Ctrl+F25`: unknown key `F25`"},
        {"Ctrl+AB", "invalid accelerator `Ctrl+AB`: unknown key `AB`"},
        {"Ctrl++A", "invalid accelerator `Ctrl++A`: empty part"},
        {"Hyper+A", "invalid accelerator `Hyper+A`: unknown modifier `Hyper`"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(show(parse_accelerator(row.text)), row.parsed);
    }
}

TEST(Accelerators, WindowsLabels) {
    const std::pair<const char*, const char*> rows[] = {
        {"CmdOrCtrl+S", "Ctrl+S"},
        {"shift+ctrl+z", "Ctrl+Shift+Z"},
        {"Super+Alt+Shift+Control+1", "Win+Ctrl+Alt+Shift+1"},
        {"Alt+F4", "Alt+F4"},
        {"Ctrl+PageDown", "Ctrl+PgDn"},
        {"Ctrl++", "Ctrl+Plus"},
        {"Ctrl+-", "Ctrl+Minus"},
        {"Ctrl+Enter", "Ctrl+Enter"},
        {"Escape", "Esc"},
        {"Shift+Delete", "Shift+Del"},
        {"Ctrl+Space", "Ctrl+Space"},
        {"Ctrl+Up", "Ctrl+Up"},
        {"Ctrl+\\", "Ctrl+\\"},
        {"Ctrl+,", "Ctrl+,"},
    };
    for (const auto& [text, label] : rows) {
        SCOPED_TRACE(text);
        const auto parsed = parse_accelerator(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(windows_accelerator_label(*parsed), label);
    }
}

TEST(MenuCommandIds, ANodeKeepsItsNumberAndReleasedNumbersComeBack) {
    MenuCommandIds ids(1, 3);
    auto a = std::make_shared<MenuNode>();
    auto b = std::make_shared<MenuNode>();
    auto c = std::make_shared<MenuNode>();
    EXPECT_EQ(ids.id_for(a), 1);
    EXPECT_EQ(ids.id_for(b), 2);
    EXPECT_EQ(ids.id_for(a), 1);
    EXPECT_EQ(ids.node(2), b);
    EXPECT_EQ(ids.node(3), nullptr);
    EXPECT_EQ(ids.id_for(c), 3);
    // Every number belongs to a living node.
    auto d = std::make_shared<MenuNode>();
    EXPECT_EQ(ids.id_for(d), 0);
    // A released node's number goes to the next node that asks, and names no one before.
    b.reset();
    EXPECT_EQ(ids.node(2), nullptr);
    EXPECT_EQ(ids.id_for(d), 2);
    EXPECT_EQ(ids.node(2), d);
    EXPECT_EQ(ids.id_for(a), 1);
    EXPECT_EQ(ids.id_for(c), 3);
    // A node made where a released one lay is a new node with a number of its own.
    a.reset();
    auto e = std::make_shared<MenuNode>();
    EXPECT_EQ(ids.id_for(e), 1);
    EXPECT_EQ(ids.node(1), e);
}

} // namespace
} // namespace webshell
