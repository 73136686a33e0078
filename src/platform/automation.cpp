#include "platform/automation.h"

namespace platform {

const char* control_type_name(ControlType type) {
    switch (type) {
        case ControlType::Window: return "Window";
        case ControlType::Pane: return "Pane";
        case ControlType::Button: return "Button";
        case ControlType::Text: return "Text";
        case ControlType::Edit: return "Edit";
        case ControlType::List: return "List";
        case ControlType::ListItem: return "ListItem";
        case ControlType::Group: return "Group";
        case ControlType::Image: return "Image";
        case ControlType::Document: return "Document";
        case ControlType::Menu: return "Menu";
        case ControlType::MenuItem: return "MenuItem";
        case ControlType::Custom: return "Custom";
        case ControlType::ToolBar: return "ToolBar";
        case ControlType::Unknown: break;
    }
    return "Unknown";
}

}  // namespace platform
