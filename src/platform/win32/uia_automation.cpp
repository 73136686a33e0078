#include "platform/win32/uia_automation.h"

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/win32/handles.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

// Every thread that calls into UI Automation has COM; a worker joins the multithreaded
// apartment, a thread that already has one keeps it.
void ensure_com() {
    thread_local ComApartment apartment;
}

// The failures that say the element is no longer there (its provider ended, its window
// closed).
bool is_gone(HRESULT hr) {
    return hr == static_cast<HRESULT>(0x80040201) /* UIA_E_ELEMENTNOTAVAILABLE */ ||
           hr == static_cast<HRESULT>(0x80040210) /* UIA_E_NOTSUPPORTED on a dead element */ ||
           hr == RPC_E_DISCONNECTED || hr == CO_E_OBJNOTCONNECTED ||
           hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
}

void check_element(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return;
    if (is_gone(hr)) throw ElementGone(error_text(what, static_cast<unsigned long>(hr)));
    check(hr, what);
}

class Bstr {
public:
    explicit Bstr(const std::string& text) : value_(SysAllocString(widen(text).c_str())) {
        if (!value_) throw std::bad_alloc();
    }
    Bstr() = default;
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return value_; }
    BSTR* put() {
        SysFreeString(value_);
        value_ = nullptr;
        return &value_;
    }
    std::string text() const { return value_ ? narrow(std::wstring_view(value_, SysStringLen(value_))) : std::string(); }

private:
    BSTR value_ = nullptr;
};

struct Mapping {
    ControlType type;
    int id;
};
constexpr Mapping control_types[] = {
    {ControlType::Window, UIA_WindowControlTypeId},     {ControlType::Pane, UIA_PaneControlTypeId},
    {ControlType::Button, UIA_ButtonControlTypeId},     {ControlType::Text, UIA_TextControlTypeId},
    {ControlType::Edit, UIA_EditControlTypeId},         {ControlType::List, UIA_ListControlTypeId},
    {ControlType::ListItem, UIA_ListItemControlTypeId}, {ControlType::Group, UIA_GroupControlTypeId},
    {ControlType::Image, UIA_ImageControlTypeId},       {ControlType::Document, UIA_DocumentControlTypeId},
    {ControlType::Menu, UIA_MenuControlTypeId},         {ControlType::MenuItem, UIA_MenuItemControlTypeId},
    {ControlType::Custom, UIA_CustomControlTypeId},     {ControlType::ToolBar, UIA_ToolBarControlTypeId},
};

}  // namespace

int uia_control_type(ControlType type) {
    for (const auto& m : control_types)
        if (m.type == type) return m.id;
    return 0;
}

ControlType control_type_of(int uia_id) {
    for (const auto& m : control_types)
        if (m.id == uia_id) return m.type;
    return ControlType::Unknown;
}

// An element and the properties that came with it. The first info() after the call
// that produced the element uses them (they are as fresh as that call); every later
// info() asks the server again, so that a handle notices an element that has gone.
class UiaElement final : public NativeElement {
public:
    explicit UiaElement(ComPtr<IUIAutomationElement> element, bool is_root = false)
        : element_(std::move(element)), is_root_(is_root) {}
    IUIAutomationElement* get() const { return element_.get(); }
    bool is_root() const { return is_root_; }
    void keep_fresh(ElementInfo info) {
        std::lock_guard lock(mutex_);
        fresh_ = std::move(info);
    }
    std::optional<ElementInfo> take_fresh() {
        std::lock_guard lock(mutex_);
        return std::exchange(fresh_, std::nullopt);
    }

private:
    ComPtr<IUIAutomationElement> element_;
    const bool is_root_;
    std::mutex mutex_;
    std::optional<ElementInfo> fresh_;
};

struct UiaAutomation::Impl {
    ComPtr<IUIAutomation> uia;
    ComPtr<IUIAutomationCacheRequest> cache;
    ComPtr<IUIAutomationTreeWalker> walker;
    std::mutex root_mutex;
    ElementRef root;  // the desktop, asked for once

    // One step of the tree walker, with the element's properties cached in the same call.
    using WalkerStep = HRESULT (STDMETHODCALLTYPE IUIAutomationTreeWalker::*)(
        IUIAutomationElement*, IUIAutomationCacheRequest*, IUIAutomationElement**);
    ElementRef step(const ElementRef& element, WalkerStep move, const char* what) {
        ensure_com();
        ComPtr<IUIAutomationElement> found;
        check_element((walker.get()->*move)(raw(element), cache.get(), found.put()), what);
        return wrap(found);
    }

    static IUIAutomationElement* raw(const ElementRef& element) {
        auto* native = dynamic_cast<UiaElement*>(element.get());
        if (!native) throw std::invalid_argument("not an element of UI Automation");
        return native->get();
    }

    static ElementInfo cached_info(IUIAutomationElement* element) {
        ElementInfo info;
        Bstr name, class_name;
        CONTROLTYPEID type = 0;
        RECT rect{};
        BOOL offscreen = FALSE;
        check_element(element->get_CachedName(name.put()), "Name");
        check_element(element->get_CachedControlType(&type), "ControlType");
        check_element(element->get_CachedClassName(class_name.put()), "ClassName");
        check_element(element->get_CachedBoundingRectangle(&rect), "BoundingRectangle");
        check_element(element->get_CachedIsOffscreen(&offscreen), "IsOffscreen");
        info.name = name.text();
        info.control_type = control_type_of(type);
        info.class_name = class_name.text();
        info.rect = {rect.left, rect.top, rect.right, rect.bottom};
        info.offscreen = offscreen != FALSE;
        // Read where it is there: a provider that does not give it leaves it empty.
        Bstr automation_id;
        if (SUCCEEDED(element->get_CachedAutomationId(automation_id.put()))) info.automation_id = automation_id.text();
        return info;
    }

    // Wraps an element that came with the cache; null stays null.
    static ElementRef wrap(ComPtr<IUIAutomationElement> element, bool is_root = false) {
        if (!element) return nullptr;
        auto wrapped = std::make_shared<UiaElement>(std::move(element), is_root);
        wrapped->keep_fresh(cached_info(wrapped->get()));
        return wrapped;
    }

    ComPtr<IUIAutomationCondition> property_condition(PROPERTYID property, VARIANT value) {
        ComPtr<IUIAutomationCondition> condition;
        check(uia->CreatePropertyCondition(property, value, condition.put()), "CreatePropertyCondition");
        return condition;
    }

    ComPtr<IUIAutomationCondition> and_condition(ComPtr<IUIAutomationCondition> a,
                                                 ComPtr<IUIAutomationCondition> b) {
        ComPtr<IUIAutomationCondition> both;
        check(uia->CreateAndCondition(a.get(), b.get(), both.put()), "CreateAndCondition");
        return both;
    }

    ComPtr<IUIAutomationCondition> condition_of(const Condition& wanted) {
        VARIANT type;
        VariantInit(&type);
        type.vt = VT_I4;
        type.lVal = uia_control_type(wanted.control_type);
        Bstr name(wanted.name);
        VARIANT name_value;
        VariantInit(&name_value);
        name_value.vt = VT_BSTR;
        name_value.bstrVal = name.get();  // borrowed: CreatePropertyCondition copies it
        auto condition = and_condition(property_condition(UIA_ControlTypePropertyId, type),
                                       property_condition(UIA_NamePropertyId, name_value));
        if (wanted.class_name) {
            Bstr class_name(*wanted.class_name);
            VARIANT class_value;
            VariantInit(&class_value);
            class_value.vt = VT_BSTR;
            class_value.bstrVal = class_name.get();
            condition = and_condition(condition, property_condition(UIA_ClassNamePropertyId, class_value));
        }
        return condition;
    }

    HWND native_window(IUIAutomationElement* element) {
        UIA_HWND handle = nullptr;
        check_element(element->get_CurrentNativeWindowHandle(&handle), "NativeWindowHandle");
        return static_cast<HWND>(handle);
    }
};

UiaAutomation::UiaAutomation() : impl_(std::make_unique<Impl>()) {
    ensure_com();
    check(CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                           reinterpret_cast<void**>(impl_->uia.put())),
          "cannot start UI Automation");
    check(impl_->uia->CreateCacheRequest(impl_->cache.put()), "CreateCacheRequest");
    for (PROPERTYID property : {UIA_NamePropertyId, UIA_ControlTypePropertyId, UIA_ClassNamePropertyId,
                                UIA_BoundingRectanglePropertyId, UIA_IsOffscreenPropertyId,
                                UIA_AutomationIdPropertyId})
        check(impl_->cache->AddProperty(property), "AddProperty");
    // The raw view, for searches as for navigation: WeChat's controls are not all in the
    // control view.
    ComPtr<IUIAutomationCondition> everything;
    check(impl_->uia->get_RawViewCondition(everything.put()), "RawViewCondition");
    check(impl_->cache->put_TreeFilter(everything.get()), "TreeFilter");
    check(impl_->uia->get_RawViewWalker(impl_->walker.put()), "RawViewWalker");
}

UiaAutomation::~UiaAutomation() = default;

ElementRef UiaAutomation::root() {
    ensure_com();
    std::lock_guard lock(impl_->root_mutex);
    if (!impl_->root) {
        ComPtr<IUIAutomationElement> element;
        check(impl_->uia->GetRootElementBuildCache(impl_->cache.get(), element.put()), "GetRootElement");
        impl_->root = Impl::wrap(element, /*is_root=*/true);
    }
    return impl_->root;
}

ElementRef UiaAutomation::parent(const ElementRef& element) {
    return impl_->step(element, &IUIAutomationTreeWalker::GetParentElementBuildCache, "GetParentElement");
}

ElementRef UiaAutomation::first_child(const ElementRef& element) {
    return impl_->step(element, &IUIAutomationTreeWalker::GetFirstChildElementBuildCache, "GetFirstChildElement");
}

ElementRef UiaAutomation::next_sibling(const ElementRef& element) {
    return impl_->step(element, &IUIAutomationTreeWalker::GetNextSiblingElementBuildCache, "GetNextSiblingElement");
}

ElementRef UiaAutomation::previous_sibling(const ElementRef& element) {
    return impl_->step(element, &IUIAutomationTreeWalker::GetPreviousSiblingElementBuildCache,
                "GetPreviousSiblingElement");
}

ElementInfo UiaAutomation::info(const ElementRef& element) {
    ensure_com();
    auto* native = dynamic_cast<UiaElement*>(element.get());
    if (!native) throw std::invalid_argument("not an element of UI Automation");
    if (auto fresh = native->take_fresh()) return *fresh;
    ComPtr<IUIAutomationElement> updated;
    check_element(native->get()->BuildUpdatedCache(impl_->cache.get(), updated.put()), "BuildUpdatedCache");
    return Impl::cached_info(updated.get());
}

ElementRef UiaAutomation::focused() {
    ensure_com();
    ComPtr<IUIAutomationElement> element;
    check(impl_->uia->GetFocusedElementBuildCache(impl_->cache.get(), element.put()), "GetFocusedElement");
    return Impl::wrap(element);
}

void UiaAutomation::activate_window(const ElementRef& window) {
    ensure_com();
    IUIAutomationElement* element = Impl::raw(window);
    HWND hwnd = impl_->native_window(element);
    if (hwnd) {
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        if (SetForegroundWindow(hwnd)) return;
    }
    check_element(element->SetFocus(), "cannot bring the window to the front");
}

void UiaAutomation::maximize_window(const ElementRef& window) {
    ensure_com();
    IUIAutomationElement* element = Impl::raw(window);
    ComPtr<IUIAutomationWindowPattern> pattern;
    const HRESULT hr = element->GetCurrentPatternAs(UIA_WindowPatternId, IID_IUIAutomationWindowPattern,
                                                    reinterpret_cast<void**>(pattern.put()));
    if (SUCCEEDED(hr) && pattern &&
        SUCCEEDED(pattern->SetWindowVisualState(WindowVisualState_Maximized)))
        return;
    check_element(hr, "WindowPattern");
    HWND hwnd = impl_->native_window(element);
    if (!hwnd) throw std::runtime_error("the element is no window that can be maximised");
    ShowWindow(hwnd, SW_MAXIMIZE);
}

ElementRef UiaAutomation::find_first(const ElementRef& scope, const Condition& condition) {
    ensure_com();
    const auto wanted = impl_->condition_of(condition);
    const auto* scope_element = dynamic_cast<UiaElement*>(scope.get());
    if (!scope_element) throw std::invalid_argument("not an element of UI Automation");
    ComPtr<IUIAutomationElement> found;
    if (!scope_element->is_root()) {
        check_element(scope_element->get()->FindFirstBuildCache(TreeScope_Descendants, wanted.get(), impl_->cache.get(),
                                                         found.put()),
                      "FindFirst");
        return Impl::wrap(found);
    }
    // Below the desktop: window after window in Z order, each with what lies inside it,
    // so that the first match is the first in document order and a search never spans
    // the whole desktop in one call.
    for (auto window = first_child(scope); window; window = next_sibling(window)) {
        try {
            check_element(Impl::raw(window)->FindFirstBuildCache(TreeScope_SubTree, wanted.get(),
                                                                 impl_->cache.get(), found.put()),
                          "FindFirst");
        } catch (const ElementGone&) {
            continue;  // a window that closed meanwhile
        }
        if (found) return Impl::wrap(found);
    }
    return nullptr;
}

// IUIAutomation::ElementFromHandleBuildCache: the element of a window handle, with the
// cache request's properties
// (https://learn.microsoft.com/en-us/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomation-elementfromhandlebuildcache).
ElementRef UiaAutomation::element_from_window(WindowHandle window) {
    ensure_com();
    ComPtr<IUIAutomationElement> element;
    check_element(impl_->uia->ElementFromHandleBuildCache(reinterpret_cast<UIA_HWND>(window), impl_->cache.get(),
                                                          element.put()),
                  "ElementFromHandle");
    return Impl::wrap(element);
}

UiaAutomation& automation() {
    static auto* instance = new UiaAutomation();
    return *instance;
}

}  // namespace platform::win32
