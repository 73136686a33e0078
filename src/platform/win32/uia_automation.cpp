#include "platform/win32/uia_automation.h"

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/win32/desktop.h"
#include "platform/win32/handles.h"
#include "platform/win32/text.h"
#include "platform/win32/uia_codes.h"

namespace platform::win32 {

Apartment current_apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // https://learn.microsoft.com/windows/win32/api/combaseapi/nf-combaseapi-cogetapartmenttype:
    // CO_E_NOTINITIALIZED without an apartment and without an MTA to be in implicitly.
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    if (hr == CO_E_NOTINITIALIZED) return Apartment::None;
    if (FAILED(hr)) return Apartment::Unknown;
    if (type == APTTYPE_MTA && qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) return Apartment::ImplicitMultiThreaded;
    switch (type) {
        case APTTYPE_STA: return Apartment::SingleThreaded;
        case APTTYPE_MAINSTA: return Apartment::MainSingleThreaded;
        case APTTYPE_MTA: return Apartment::MultiThreaded;
        case APTTYPE_NA: return Apartment::Neutral;
        default: return Apartment::Unknown;
    }
}

const char* apartment_name(Apartment apartment) {
    switch (apartment) {
        case Apartment::None: return "none";
        case Apartment::ImplicitMultiThreaded: return "implicit MTA";
        case Apartment::SingleThreaded: return "STA";
        case Apartment::MainSingleThreaded: return "main STA";
        case Apartment::MultiThreaded: return "MTA";
        case Apartment::Neutral: return "NA";
        case Apartment::Unknown: break;
    }
    return "unknown";
}

namespace {

// The failures that say an element cannot be reached any more: it has gone (its provider
// ended, its window closed), or its provider does not answer within the timeouts, or it
// refuses us access (a window of a process of higher integrity). For the tasks all of
// these are an element that is not there; the desktop-wide search skips such a window.
bool is_out_of_reach(HRESULT hr) {
    return hr == uia_e_elementnotavailable || hr == uia_e_timeout ||
           hr == E_ACCESSDENIED || hr == RPC_E_DISCONNECTED || hr == CO_E_OBJNOTCONNECTED ||
           hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
}

void check_element(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return;
    if (hr == uia_e_timeout) throw AutomationTimeout(error_text(what, static_cast<unsigned long>(hr)));
    if (is_out_of_reach(hr)) throw ElementGone(error_text(what, static_cast<unsigned long>(hr)));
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

// The calls waiting for the automation thread. Elements keep it, so that the last
// reference to an element, wherever it goes, is released on that thread.
class Mailbox {
public:
    // False once the thread has ended: the job will not run.
    bool post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        jobs_.push_back(std::move(job));
        cv_.notify_one();
        return true;
    }
    // The next job; false once closed and every job has run.
    bool next(std::function<void()>& job) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        return true;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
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
// Its COM reference is used and released on the automation thread only; the wrapper
// itself may end anywhere.
class UiaElement final : public NativeElement {
public:
    UiaElement(ComPtr<IUIAutomationElement> element, std::shared_ptr<Mailbox> mailbox, bool is_root)
        : element_(std::move(element)), mailbox_(std::move(mailbox)), is_root_(is_root) {}
    ~UiaElement() override {
        // After the thread has ended the reference is left as it is: COM is gone with it.
        IUIAutomationElement* element = element_.release();
        if (element) mailbox_->post([element] { element->Release(); });
    }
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
    std::shared_ptr<Mailbox> mailbox_;
    const bool is_root_;
    std::mutex mutex_;
    std::optional<ElementInfo> fresh_;
};

struct UiaAutomation::Impl {
    UiaTimeouts timeouts;
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::thread thread;
    std::thread::id thread_id;
    // Set while a call has gone unanswered past its time; later calls fail at once
    // instead of queueing behind it.
    std::atomic<bool> stuck{false};

    // Touched on the automation thread only.
    ComPtr<IUIAutomation> uia;
    ComPtr<IUIAutomationCacheRequest> cache;
    ComPtr<IUIAutomationTreeWalker> walker;
    ComPtr<IUIAutomationCondition> everything;  // the raw view's condition: true for every element
    bool timeouts_set = false;

    std::mutex root_mutex;
    ElementRef root;  // the desktop, asked for once

    // --- the automation thread ---

    // COM in the multithreaded apartment, which is also kept alive deliberately for the
    // life of the thread (CoIncrementMTAUsage,
    // https://learn.microsoft.com/windows/win32/api/combaseapi/nf-combaseapi-coincrementmtausage):
    // UI Automation's threading notes ask for calls from a thread in the MTA that owns no
    // windows, and tie an element's lifetime to the apartment that made it
    // (https://learn.microsoft.com/windows/win32/winauto/uiauto-threading).
    void thread_body(const MakeClient& make_client, std::promise<void>& started) {
        // A thread of our own has no apartment yet: anything but S_OK is a failure.
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (joined != S_OK) {
            if (SUCCEEDED(joined)) CoUninitialize();
            started.set_exception(std::make_exception_ptr(std::runtime_error(
                error_text("the automation thread cannot join the multithreaded apartment",
                           static_cast<unsigned long>(joined)))));
            return;
        }
        CO_MTA_USAGE_COOKIE cookie{};
        const HRESULT kept = CoIncrementMTAUsage(&cookie);
        try {
            check(kept, "CoIncrementMTAUsage");
            set_up(make_client);
            started.set_value();
        } catch (...) {
            started.set_exception(std::current_exception());
            release_client();
            if (SUCCEEDED(kept)) CoDecrementMTAUsage(cookie);
            CoUninitialize();
            return;
        }
        std::function<void()> job;
        while (mailbox->next(job)) {
            job();  // a packaged task or a release: never throws
            job = nullptr;
            stuck = false;
        }
        CoDecrementMTAUsage(cookie);
        CoUninitialize();
    }

    void set_up(const MakeClient& make_client) {
        check(make_client(uia.put()), "cannot start UI Automation");
        if (!uia) throw std::runtime_error("cannot start UI Automation: no client object");
        set_timeouts();
        check(uia->CreateCacheRequest(cache.put()), "CreateCacheRequest");
        for (PROPERTYID property : {UIA_NamePropertyId, UIA_ControlTypePropertyId, UIA_ClassNamePropertyId,
                                    UIA_BoundingRectanglePropertyId, UIA_IsOffscreenPropertyId,
                                    UIA_AutomationIdPropertyId, UIA_RuntimeIdPropertyId})
            check(cache->AddProperty(property), "AddProperty");
        // The raw view, for searches as for navigation: WeChat's controls are not all in
        // the control view.
        check(uia->get_RawViewCondition(everything.put()), "RawViewCondition");
        check(cache->put_TreeFilter(everything.get()), "TreeFilter");
        check(uia->get_RawViewWalker(walker.put()), "RawViewWalker");
    }

    // IUIAutomation2 (CUIAutomation8, Windows 8 and later): how long a provider may take
    // to give an element and to answer about one
    // (https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomation2-put_connectiontimeout,
    // .../nf-uiautomationclient-iuiautomation2-put_transactiontimeout). Past them a call
    // fails with UIA_E_TIMEOUT instead of hanging on a provider that does not answer.
    void set_timeouts() {
        ComPtr<IUIAutomation2> second;
        if (FAILED(uia->QueryInterface(IID_IUIAutomation2, reinterpret_cast<void**>(second.put()))) || !second)
            return;  // CUIAutomation of Windows 7: the answer bound of run() is all there is
        check(second->put_ConnectionTimeout(timeouts.connection_ms), "ConnectionTimeout");
        check(second->put_TransactionTimeout(timeouts.transaction_ms), "TransactionTimeout");
        timeouts_set = true;
    }

    void release_client() {
        everything.reset();
        walker.reset();
        cache.reset();
        uia.reset();
    }

    // --- handing calls to the thread ---

    // Runs job on the automation thread and returns its result or rethrows its failure.
    // A call that has no answer within the answer bound fails; the job still runs when
    // the thread gets to it, so it holds nothing of the caller's by reference.
    template <typename Job>
    auto run(Job job) -> decltype(job()) {
        using Result = decltype(job());
        if (std::this_thread::get_id() == thread_id) return job();
        // A provider that does not answer is out of reach like one that times out: the
        // caller sees an element that is not there, and the task's next stop check runs.
        if (stuck) throw AutomationTimeout("UI Automation is still waiting for an earlier call to be answered");
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        auto answer = task->get_future();
        if (!mailbox->post([task] { (*task)(); })) throw std::runtime_error("UI Automation has ended");
        // Not a wait that lets virtual time pass: the thread answers at once unless a
        // provider hangs, and nothing of ours waits for the clock meanwhile.
        if (answer.wait_for(std::chrono::duration<double>(timeouts.answer_seconds)) != std::future_status::ready) {
            stuck = true;
            throw AutomationTimeout("UI Automation gave no answer within " + std::to_string(timeouts.answer_seconds) + " s");
        }
        return answer.get();
    }

    // --- on the automation thread ---

    // One step of the tree walker, with the element's properties cached in the same call.
    using WalkerStep = HRESULT (STDMETHODCALLTYPE IUIAutomationTreeWalker::*)(
        IUIAutomationElement*, IUIAutomationCacheRequest*, IUIAutomationElement**);
    ElementRef step(const ElementRef& element, WalkerStep move, const char* what) {
        return run([this, element, move, what] {
            ComPtr<IUIAutomationElement> found;
            check_element((walker.get()->*move)(raw(element), cache.get(), found.put()), what);
            return wrap(found);
        });
    }

    static UiaElement& native(const ElementRef& element) {
        auto* native = dynamic_cast<UiaElement*>(element.get());
        if (!native) throw std::invalid_argument("not an element of UI Automation");
        return *native;
    }
    static IUIAutomationElement* raw(const ElementRef& element) { return native(element).get(); }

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
        info.runtime_id = cached_runtime_id(element);
        return info;
    }

    // The RuntimeId (a SAFEARRAY of VT_I4, UIA_RuntimeIdPropertyId) as its numbers with
    // dots between; empty where the provider does not give it.
    static std::string cached_runtime_id(IUIAutomationElement* element) {
        VARIANT value;
        VariantInit(&value);
        std::string text;
        if (SUCCEEDED(element->GetCachedPropertyValue(UIA_RuntimeIdPropertyId, &value)) &&
            value.vt == (VT_I4 | VT_ARRAY) && value.parray) {
            LONG low = 0, high = -1;
            SafeArrayGetLBound(value.parray, 1, &low);
            SafeArrayGetUBound(value.parray, 1, &high);
            for (LONG i = low; i <= high; ++i) {
                LONG part = 0;
                if (FAILED(SafeArrayGetElement(value.parray, &i, &part))) {
                    text.clear();
                    break;
                }
                text += (text.empty() ? "" : ".") + std::to_string(part);
            }
        }
        VariantClear(&value);
        return text;
    }

    // Wraps an element that came with the cache; null stays null.
    ElementRef wrap(ComPtr<IUIAutomationElement> element, bool is_root = false) {
        if (!element) return nullptr;
        auto wrapped = std::make_shared<UiaElement>(std::move(element), mailbox, is_root);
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

    ComPtr<IUIAutomationCondition> text_condition(PROPERTYID property, const std::string& text) {
        Bstr value(text);
        VARIANT variant;
        VariantInit(&variant);
        variant.vt = VT_BSTR;
        variant.bstrVal = value.get();  // borrowed: CreatePropertyCondition copies it
        return property_condition(property, variant);
    }

    ComPtr<IUIAutomationCondition> condition_of(const Condition& wanted) {
        ComPtr<IUIAutomationCondition> condition;
        auto add = [&](ComPtr<IUIAutomationCondition> part) {
            condition = condition ? and_condition(condition, part) : std::move(part);
        };
        if (wanted.control_type != ControlType::Unknown) {
            VARIANT type;
            VariantInit(&type);
            type.vt = VT_I4;
            type.lVal = uia_control_type(wanted.control_type);
            add(property_condition(UIA_ControlTypePropertyId, type));
        }
        if (!wanted.any_name) add(text_condition(UIA_NamePropertyId, wanted.name));
        if (wanted.class_name) add(text_condition(UIA_ClassNamePropertyId, *wanted.class_name));
        if (wanted.automation_id) add(text_condition(UIA_AutomationIdPropertyId, *wanted.automation_id));
        if (!condition) check(uia->CreateTrueCondition(condition.put()), "CreateTrueCondition");
        return condition;
    }

    ElementRef find_below(const ElementRef& scope, const Condition& condition, TreeScope extent) {
        return run([this, scope, condition, extent] {
            const auto wanted = condition_of(condition);
            ComPtr<IUIAutomationElement> found;
            check_element(raw(scope)->FindFirstBuildCache(extent, wanted.get(), cache.get(), found.put()),
                          "FindFirst");
            return wrap(found);
        });
    }
};

UiaAutomation::UiaAutomation()
    : UiaAutomation([](IUIAutomation** client) -> long {
          // CUIAutomation8 offers IUIAutomation2 and its timeouts; Windows 7 has only
          // CUIAutomation (https://learn.microsoft.com/windows/win32/winauto/uiauto-clientsoverview).
          HRESULT hr = CoCreateInstance(CLSID_CUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                        reinterpret_cast<void**>(client));
          if (hr == REGDB_E_CLASSNOTREG)
              hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                                    reinterpret_cast<void**>(client));
          return hr;
      }) {}

UiaAutomation::UiaAutomation(MakeClient make_client, UiaTimeouts timeouts) : impl_(std::make_shared<Impl>()) {
    impl_->timeouts = timeouts;
    std::promise<void> started;
    auto ready = started.get_future();
    // The thread keeps its state alive: a call it is still busy with may outlast us.
    impl_->thread = std::thread([impl = impl_, make_client = std::move(make_client), &started] {
        impl->thread_body(make_client, started);
    });
    impl_->thread_id = impl_->thread.get_id();
    try {
        ready.get();
    } catch (...) {
        impl_->thread.join();
        throw;
    }
}

UiaAutomation::~UiaAutomation() {
    try {
        impl_->run([impl = impl_.get()] {
            std::lock_guard lock(impl->root_mutex);
            impl->root.reset();
            impl->release_client();
        });
    } catch (const std::exception&) {
        // The thread does not answer: what it holds is left to the end of the process.
    }
    impl_->mailbox->close();
    if (impl_->stuck)
        impl_->thread.detach();
    else
        impl_->thread.join();
}

ElementRef UiaAutomation::root() {
    std::lock_guard lock(impl_->root_mutex);
    if (!impl_->root) {
        impl_->root = impl_->run([impl = impl_.get()] {
            ComPtr<IUIAutomationElement> element;
            check(impl->uia->GetRootElementBuildCache(impl->cache.get(), element.put()), "GetRootElement");
            return impl->wrap(element, /*is_root=*/true);
        });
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
    if (auto fresh = Impl::native(element).take_fresh()) return *fresh;
    return impl_->run([impl = impl_.get(), element] {
        ComPtr<IUIAutomationElement> updated;
        check_element(Impl::raw(element)->BuildUpdatedCache(impl->cache.get(), updated.put()), "BuildUpdatedCache");
        return Impl::cached_info(updated.get());
    });
}

// An element without the Value pattern answers with the reserved "not supported" value
// (VT_UNKNOWN) or VT_EMPTY rather than with a text ("IUIAutomationElement::
// GetCurrentPropertyValue", learn.microsoft.com/windows/win32/api/uiautomationclient).
std::optional<std::string> UiaAutomation::value(const ElementRef& element) {
    return impl_->run([element]() -> std::optional<std::string> {
        VARIANT variant;
        VariantInit(&variant);
        check_element(Impl::raw(element)->GetCurrentPropertyValue(UIA_ValueValuePropertyId, &variant),
                      "GetCurrentPropertyValue(Value)");
        std::optional<std::string> text;
        if (variant.vt == VT_BSTR) {
            Bstr owned;  // takes the string over and frees it
            *owned.put() = variant.bstrVal;
            text = owned.text();
        } else {
            VariantClear(&variant);
        }
        return text;
    });
}

// The cache request's raw-view filter makes FindAll search the raw view, as navigation
// does (https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomationelement-findallbuildcache);
// no children: a NULL array.
std::vector<ChildElement> UiaAutomation::children_with_info(const ElementRef& element) {
    return impl_->run([impl = impl_.get(), element] {
        ComPtr<IUIAutomationElementArray> found;
        check_element(Impl::raw(element)->FindAllBuildCache(TreeScope_Children, impl->everything.get(),
                                                            impl->cache.get(), found.put()),
                      "FindAll");
        std::vector<ChildElement> children;
        int count = 0;
        if (found) check(found->get_Length(&count), "ElementArray length");
        for (int i = 0; i < count; ++i) {
            ComPtr<IUIAutomationElement> child;
            check(found->GetElement(i, child.put()), "ElementArray element");
            auto wrapped = impl->wrap(child);
            // The properties go out with the child; a later info() asks again.
            auto info = *static_cast<UiaElement&>(*wrapped).take_fresh();
            children.push_back({std::move(wrapped), std::move(info)});
        }
        return children;
    });
}

ElementRef UiaAutomation::focused() {
    return impl_->run([impl = impl_.get()] {
        ComPtr<IUIAutomationElement> element;
        check(impl->uia->GetFocusedElementBuildCache(impl->cache.get(), element.put()), "GetFocusedElement");
        return impl->wrap(element);
    });
}

void UiaAutomation::activate_window(const ElementRef& window) {
    const HWND hwnd = impl_->run([window] {
        UIA_HWND handle = nullptr;
        check_element(Impl::raw(window)->get_CurrentNativeWindowHandle(&handle), "NativeWindowHandle");
        return static_cast<HWND>(handle);
    });
    // The foreground switch from the calling thread, whose input may be attached to the
    // foreground thread's; the automation thread owns no windows and no input state.
    if (hwnd) {
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        if (bring_to_front(static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(hwnd)))) return;
    }
    impl_->run([window] { check_element(Impl::raw(window)->SetFocus(), "cannot bring the window to the front"); });
}

void UiaAutomation::maximize_window(const ElementRef& window) {
    impl_->run([window] {
        IUIAutomationElement* element = Impl::raw(window);
        ComPtr<IUIAutomationWindowPattern> pattern;
        const HRESULT hr = element->GetCurrentPatternAs(UIA_WindowPatternId, IID_IUIAutomationWindowPattern,
                                                        reinterpret_cast<void**>(pattern.put()));
        if (SUCCEEDED(hr) && pattern && SUCCEEDED(pattern->SetWindowVisualState(WindowVisualState_Maximized)))
            return;
        check_element(hr, "WindowPattern");
        UIA_HWND handle = nullptr;
        check_element(element->get_CurrentNativeWindowHandle(&handle), "NativeWindowHandle");
        if (!handle) throw std::runtime_error("the element is no window that can be maximised");
        ShowWindow(static_cast<HWND>(handle), SW_MAXIMIZE);
    });
}

ElementRef UiaAutomation::find_first(const ElementRef& scope, const Condition& condition) {
    if (!Impl::native(scope).is_root()) return impl_->find_below(scope, condition, TreeScope_Descendants);
    // Below the desktop: window after window in Z order, each with what lies inside it,
    // so that the first match is the first in document order, a search never spans the
    // whole desktop in one call, and a window that has gone, does not answer in time or
    // refuses access is passed over.
    for (const auto& window : children_with_info(scope)) {
        try {
            if (auto found = impl_->find_below(window.element, condition, TreeScope_SubTree)) return found;
        } catch (const ElementGone&) {
        }
    }
    return nullptr;
}

Apartment UiaAutomation::apartment() { return impl_->run([] { return current_apartment(); }); }

bool UiaAutomation::timeouts_set() const { return impl_->timeouts_set; }

const UiaTimeouts& UiaAutomation::timeouts() const { return impl_->timeouts; }

// IUIAutomation::ElementFromHandleBuildCache: the element of a window handle, with the
// cache request's properties
// (https://learn.microsoft.com/en-us/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomation-elementfromhandlebuildcache).
ElementRef UiaAutomation::window_element(WindowHandle window) {
    return impl_->run([impl = impl_.get(), window] {
        ComPtr<IUIAutomationElement> element;
        check_element(impl->uia->ElementFromHandleBuildCache(reinterpret_cast<UIA_HWND>(static_cast<uintptr_t>(window)),
                                                             impl->cache.get(), element.put()),
                      "ElementFromHandle");
        return impl->wrap(element);
    });
}

UiaAutomation& automation() {
    static auto* instance = new UiaAutomation();
    return *instance;
}

}  // namespace platform::win32
