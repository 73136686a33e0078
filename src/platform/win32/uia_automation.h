// The Automation service on Windows UI Automation (IUIAutomation). Every element comes
// with its properties cached in the same call (Name, control type, class name,
// rectangle, offscreen), navigation is one raw-view TreeWalker call, and searches by
// control type and Name are one FindFirstBuildCache call per top-level window.
#pragma once

#include <memory>

#include "platform/automation.h"

namespace platform::win32 {

class UiaAutomation final : public Automation {
public:
    // Throws std::runtime_error when UI Automation is not available.
    UiaAutomation();
    ~UiaAutomation() override;

    ElementRef root() override;
    ElementRef parent(const ElementRef& element) override;
    ElementRef first_child(const ElementRef& element) override;
    ElementRef next_sibling(const ElementRef& element) override;
    ElementRef previous_sibling(const ElementRef& element) override;
    ElementInfo info(const ElementRef& element) override;
    ElementRef focused() override;
    void activate_window(const ElementRef& window) override;
    void maximize_window(const ElementRef& window) override;

    bool has_native_find() const override { return true; }
    ElementRef find_first(const ElementRef& scope, const Condition& condition) override;
    ElementRef element_from_window(WindowHandle window) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The UI Automation control type id of a control type, and back (Unknown for others).
int uia_control_type(ControlType type);
ControlType control_type_of(int uia_id);

// The process-wide instance, made at first use.
UiaAutomation& automation();

}  // namespace platform::win32
