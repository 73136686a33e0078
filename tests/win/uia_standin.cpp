#include "uia_standin.h"

#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>

#include "platform/win32/uia_codes.h"
#include "uia_standin_stubs.h"

namespace uia_standin {

namespace {

// IUnknown for a class of one interface chain
// (https://learn.microsoft.com/windows/win32/api/unknwn/nf-unknwn-iunknown-queryinterface(refiid_void)):
// every interface of the chain is the same pointer.
template <typename Stubs>
class Com : public Stubs {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || offers(iid)) {
            *out = static_cast<Stubs*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Com() = default;
    virtual bool offers(REFIID iid) const = 0;

private:
    std::atomic<ULONG> references_{1};
};

template <typename T>
HRESULT give(T* object, T** out) {  // object carries the reference that goes out
    *out = object;
    return S_OK;
}

BSTR bstr(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// A request about node's content reaches the provider of node's window: the first
// failure of node or its ancestors (the desktop always answers).
HRESULT failure_of(const Node& node) {
    if (node.gone) return uia_e_elementnotavailable;
    if (FAILED(node.failure)) return node.failure;
    const auto parent = node.parent.lock();
    return parent ? failure_of(*parent) : S_OK;
}

bool hangs(const Node& node) {
    if (node.hangs) return true;
    const auto parent = node.parent.lock();
    return parent && hangs(*parent);
}

// --- conditions (https://learn.microsoft.com/windows/win32/winauto/uiauto-conditionsforclients) ---

class Matcher {
public:
    virtual ~Matcher() = default;
    virtual bool matches(const Node& node) const = 0;
};

const Matcher* matcher_of(IUIAutomationCondition* condition) { return dynamic_cast<const Matcher*>(condition); }

class BoolCondition final : public Com<UIAutomationBoolConditionStubs>, public Matcher {
public:
    explicit BoolCondition(bool value) : value_(value) {}
    HRESULT STDMETHODCALLTYPE get_BooleanValue(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = value_;
        return S_OK;
    }
    bool matches(const Node&) const override { return value_; }

private:
    bool offers(REFIID iid) const override {
        return iid == IID_IUIAutomationCondition || iid == IID_IUIAutomationBoolCondition;
    }
    const bool value_;
};

// The property conditions of the three properties searches use. Strings compare
// exactly, case included, as without PropertyConditionFlags_IgnoreCase
// (https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomation-createpropertycondition).
class PropertyCondition final : public Com<UIAutomationPropertyConditionStubs>, public Matcher {
public:
    PropertyCondition(PROPERTYID property, int number, std::wstring text)
        : property_(property), number_(number), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_PropertyId(PROPERTYID* property) override {
        if (!property) return E_POINTER;
        *property = property_;
        return S_OK;
    }
    bool matches(const Node& node) const override {
        switch (property_) {
            case UIA_ControlTypePropertyId: return node.control_type == number_;
            case UIA_NamePropertyId: return node.name == text_;
            case UIA_ClassNamePropertyId: return node.class_name == text_;
        }
        return false;
    }

private:
    bool offers(REFIID iid) const override {
        return iid == IID_IUIAutomationCondition || iid == IID_IUIAutomationPropertyCondition;
    }
    const PROPERTYID property_;
    const int number_;
    const std::wstring text_;
};

class AndCondition final : public Com<UIAutomationAndConditionStubs>, public Matcher {
public:
    AndCondition(IUIAutomationCondition* a, IUIAutomationCondition* b) : a_(a), b_(b) {
        a_->AddRef();
        b_->AddRef();
    }
    ~AndCondition() override {
        a_->Release();
        b_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_ChildCount(int* count) override {
        if (!count) return E_POINTER;
        *count = 2;
        return S_OK;
    }
    bool matches(const Node& node) const override {
        return matcher_of(a_)->matches(node) && matcher_of(b_)->matches(node);
    }

private:
    bool offers(REFIID iid) const override {
        return iid == IID_IUIAutomationCondition || iid == IID_IUIAutomationAndCondition;
    }
    IUIAutomationCondition* a_;
    IUIAutomationCondition* b_;
};

// --- the cache request (https://learn.microsoft.com/windows/win32/winauto/uiauto-cachingforclients) ---

class CacheRequest final : public Com<UIAutomationCacheRequestStubs> {
public:
    std::set<PROPERTYID> properties;

    HRESULT STDMETHODCALLTYPE AddProperty(PROPERTYID property) override {
        properties.insert(property);
        return S_OK;
    }
    // The filter decides which elements a cache of more than the element itself takes
    // in; this stand-in caches the element alone (TreeScope_Element, the default), so
    // it keeps the filter without using it.
    HRESULT STDMETHODCALLTYPE put_TreeFilter(IUIAutomationCondition* filter) override {
        if (!filter) return E_POINTER;
        if (!matcher_of(filter)) return E_INVALIDARG;
        filter->AddRef();
        if (filter_) filter_->Release();
        filter_ = filter;
        return S_OK;
    }
    ~CacheRequest() override {
        if (filter_) filter_->Release();
    }

private:
    bool offers(REFIID iid) const override { return iid == IID_IUIAutomationCacheRequest; }
    IUIAutomationCondition* filter_ = nullptr;
};

// The properties fetched with an element, by the cache request of the call that
// fetched it.
struct Cached {
    std::set<PROPERTYID> properties;
    Node values;
};

class Element;
HRESULT element_of(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, IUIAutomationCacheRequest* cache,
                   IUIAutomationElement** out);
std::shared_ptr<Node> node_of(IUIAutomationElement* element);

// https://learn.microsoft.com/windows/win32/api/uiautomationclient/nn-uiautomationclient-iuiautomationelementarray
class ElementArray final : public Com<UIAutomationElementArrayStubs> {
public:
    explicit ElementArray(std::vector<IUIAutomationElement*> elements) : elements_(std::move(elements)) {}
    ~ElementArray() override {
        for (auto* element : elements_) element->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
        if (!length) return E_POINTER;
        *length = static_cast<int>(elements_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** element) override {
        if (!element) return E_POINTER;
        *element = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= elements_.size()) return E_INVALIDARG;
        elements_[static_cast<size_t>(index)]->AddRef();
        *element = elements_[static_cast<size_t>(index)];
        return S_OK;
    }

private:
    bool offers(REFIID iid) const override { return iid == IID_IUIAutomationElementArray; }
    std::vector<IUIAutomationElement*> elements_;
};

// --- the window pattern (https://learn.microsoft.com/windows/win32/api/uiautomationclient/nn-uiautomationclient-iuiautomationwindowpattern) ---

class WindowPattern final : public Com<UIAutomationWindowPatternStubs> {
public:
    WindowPattern(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node)
        : tree_(std::move(tree)), node_(std::move(node)) {}
    HRESULT STDMETHODCALLTYPE SetWindowVisualState(enum WindowVisualState state) override {
        std::lock_guard lock(tree_->mutex());
        if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
        if (state == WindowVisualState_Maximized) {
            if (!maximized_) normal_ = node_->rect;
            node_->rect = tree_->screen;
            maximized_ = true;
        } else if (state == WindowVisualState_Normal && maximized_) {
            node_->rect = normal_;
            maximized_ = false;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentWindowVisualState(enum WindowVisualState* state) override {
        if (!state) return E_POINTER;
        std::lock_guard lock(tree_->mutex());
        if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
        *state = maximized_ ? WindowVisualState_Maximized : WindowVisualState_Normal;
        return S_OK;
    }

private:
    bool offers(REFIID iid) const override { return iid == IID_IUIAutomationWindowPattern; }
    std::shared_ptr<Tree> tree_;
    std::shared_ptr<Node> node_;
    bool maximized_ = false;
    RECT normal_{};
};

// --- elements (https://learn.microsoft.com/windows/win32/api/uiautomationclient/nn-uiautomationclient-iuiautomationelement) ---

class Element final : public Com<UIAutomationElementStubs> {
public:
    Element(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, Cached cached)
        : tree_(std::move(tree)), node_(std::move(node)), cached_(std::move(cached)) {}
    const std::shared_ptr<Node>& node() const { return node_; }

    // Cached properties: what the fetching call's cache request asked for, as it was
    // then, also after the element has gone; one it did not ask for is an error (the
    // property "is not in the cache":
    // https://learn.microsoft.com/dotnet/api/system.windows.automation.automationelement.getcachedpropertyvalue;
    // the stand-in answers E_INVALIDARG).
    HRESULT STDMETHODCALLTYPE get_CachedName(BSTR* name) override {
        return cached(UIA_NamePropertyId, name, [&] { *name = bstr(cached_.values.name); });
    }
    HRESULT STDMETHODCALLTYPE get_CachedClassName(BSTR* name) override {
        return cached(UIA_ClassNamePropertyId, name, [&] { *name = bstr(cached_.values.class_name); });
    }
    HRESULT STDMETHODCALLTYPE get_CachedControlType(CONTROLTYPEID* type) override {
        return cached(UIA_ControlTypePropertyId, type, [&] { *type = cached_.values.control_type; });
    }
    HRESULT STDMETHODCALLTYPE get_CachedBoundingRectangle(RECT* rect) override {
        return cached(UIA_BoundingRectanglePropertyId, rect, [&] { *rect = cached_.values.rect; });
    }
    HRESULT STDMETHODCALLTYPE get_CachedIsOffscreen(BOOL* offscreen) override {
        return cached(UIA_IsOffscreenPropertyId, offscreen, [&] { *offscreen = cached_.values.offscreen; });
    }

    // Current properties: the tree as it is now.
    HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* name) override {
        return current(name, [&] { *name = bstr(node_->name); });
    }
    HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* name) override {
        return current(name, [&] { *name = bstr(node_->class_name); });
    }
    HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID* type) override {
        return current(type, [&] { *type = node_->control_type; });
    }
    HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* rect) override {
        return current(rect, [&] { *rect = node_->rect; });
    }
    HRESULT STDMETHODCALLTYPE get_CurrentIsOffscreen(BOOL* offscreen) override {
        return current(offscreen, [&] { *offscreen = node_->offscreen; });
    }
    // The tree is made of no real windows: every element answers no window handle.
    HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(UIA_HWND* handle) override {
        return current(handle, [&] { *handle = nullptr; });
    }

    // https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomationelement-buildupdatedcache
    HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUIAutomationCacheRequest* cache,
                                                IUIAutomationElement** updated) override {
        if (!updated) return E_POINTER;
        *updated = nullptr;
        std::unique_lock lock(tree_->mutex());
        tree_->wait_while_hung(lock, *node_);
        if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
        lock.unlock();
        return element_of(tree_, node_, cache, updated);
    }

    // https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomationelement-findfirstbuildcache:
    // the first match in the order met in the tree, NULL when none; TreeScope_Ancestors
    // (and TreeScope_Parent) are no scope for it.
    HRESULT STDMETHODCALLTYPE FindFirstBuildCache(enum TreeScope scope, IUIAutomationCondition* condition,
                                                  IUIAutomationCacheRequest* cache,
                                                  IUIAutomationElement** found) override {
        if (!found) return E_POINTER;
        *found = nullptr;
        const Matcher* matcher = condition ? matcher_of(condition) : nullptr;
        if (!matcher || (scope & (TreeScope_Parent | TreeScope_Ancestors)) ||
            !(scope & (TreeScope_Element | TreeScope_Children | TreeScope_Descendants)))
            return E_INVALIDARG;
        std::unique_lock lock(tree_->mutex());
        tree_->wait_while_hung(lock, *node_);
        if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
        std::shared_ptr<Node> match;
        if ((scope & TreeScope_Element) && matcher->matches(*node_)) match = node_;
        for (size_t i = 0; !match && i < node_->children.size(); ++i)
            match = search(node_->children[i], *matcher, (scope & TreeScope_Descendants) != 0);
        lock.unlock();
        if (!match) return S_OK;
        return element_of(tree_, match, cache, found);
    }
    HRESULT STDMETHODCALLTYPE FindFirst(enum TreeScope scope, IUIAutomationCondition* condition,
                                        IUIAutomationElement** found) override {
        return FindFirstBuildCache(scope, condition, nullptr, found);
    }

    // https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomationelement-findallbuildcache:
    // every match in the order met in the tree; NULL when there is none.
    HRESULT STDMETHODCALLTYPE FindAllBuildCache(enum TreeScope scope, IUIAutomationCondition* condition,
                                                IUIAutomationCacheRequest* cache,
                                                IUIAutomationElementArray** found) override {
        if (!found) return E_POINTER;
        *found = nullptr;
        const Matcher* matcher = condition ? matcher_of(condition) : nullptr;
        if (!matcher || (scope & (TreeScope_Parent | TreeScope_Ancestors)) ||
            !(scope & (TreeScope_Element | TreeScope_Children | TreeScope_Descendants)))
            return E_INVALIDARG;
        std::vector<std::shared_ptr<Node>> matches;
        {
            std::unique_lock lock(tree_->mutex());
            tree_->wait_while_hung(lock, *node_);
            if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
            if ((scope & TreeScope_Element) && matcher->matches(*node_)) matches.push_back(node_);
            for (const auto& child : node_->children)
                collect(child, *matcher, (scope & TreeScope_Descendants) != 0, matches);
        }
        if (matches.empty()) return S_OK;
        std::vector<IUIAutomationElement*> elements;
        for (const auto& match : matches) {
            IUIAutomationElement* element = nullptr;
            if (const HRESULT hr = element_of(tree_, match, cache, &element); FAILED(hr)) {
                for (auto* made : elements) made->Release();
                return hr;
            }
            elements.push_back(element);
        }
        return give<IUIAutomationElementArray>(new ElementArray(std::move(elements)), found);
    }
    HRESULT STDMETHODCALLTYPE FindAll(enum TreeScope scope, IUIAutomationCondition* condition,
                                      IUIAutomationElementArray** found) override {
        return FindAllBuildCache(scope, condition, nullptr, found);
    }

    // https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomationelement-setfocus
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        std::lock_guard lock(tree_->mutex());
        if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
        auto target = node_->focus_on_activate.lock();
        tree_->focus = target && !target->gone ? target : node_;
        return S_OK;
    }

    // https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomationelement-getcurrentpatternas:
    // S_OK and NULL for a pattern the element does not offer.
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID pattern, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        {
            std::lock_guard lock(tree_->mutex());
            if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
            if (pattern != UIA_WindowPatternId || node_->control_type != UIA_WindowControlTypeId) return S_OK;
        }
        auto* window = new WindowPattern(tree_, node_);
        const HRESULT hr = window->QueryInterface(iid, object);
        window->Release();
        return hr;
    }

private:
    bool offers(REFIID iid) const override { return iid == IID_IUIAutomationElement; }

    template <typename Out, typename Fill>
    HRESULT cached(PROPERTYID property, Out* out, Fill fill) {
        if (!out) return E_POINTER;
        if (!cached_.properties.count(property)) return E_INVALIDARG;
        fill();
        return S_OK;
    }
    template <typename Out, typename Fill>
    HRESULT current(Out* out, Fill fill) {
        if (!out) return E_POINTER;
        std::unique_lock lock(tree_->mutex());
        tree_->wait_while_hung(lock, *node_);
        if (const HRESULT failure = failure_of(*node_); FAILED(failure)) return failure;
        fill();
        return S_OK;
    }
    static void collect(const std::shared_ptr<Node>& node, const Matcher& matcher, bool deep,
                        std::vector<std::shared_ptr<Node>>& matches) {
        if (matcher.matches(*node)) matches.push_back(node);
        if (!deep || FAILED(node->failure)) return;
        for (const auto& child : node->children) collect(child, matcher, deep, matches);
    }
    static std::shared_ptr<Node> search(const std::shared_ptr<Node>& node, const Matcher& matcher, bool deep) {
        if (matcher.matches(*node)) return node;
        if (!deep || FAILED(node->failure)) return nullptr;  // a provider that does not answer
        for (const auto& child : node->children)
            if (auto found = search(child, matcher, deep)) return found;
        return nullptr;
    }

    std::shared_ptr<Tree> tree_;
    std::shared_ptr<Node> node_;
    Cached cached_;
};

HRESULT element_of(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, IUIAutomationCacheRequest* cache,
                   IUIAutomationElement** out) {
    Cached cached;
    if (cache) {
        auto* request = dynamic_cast<CacheRequest*>(cache);
        if (!request) return E_INVALIDARG;
        std::lock_guard lock(tree->mutex());
        cached.properties = request->properties;
        cached.values.control_type = node->control_type;
        cached.values.name = node->name;
        cached.values.class_name = node->class_name;
        cached.values.rect = node->rect;
        cached.values.offscreen = node->offscreen;
    }
    return give<IUIAutomationElement>(new Element(std::move(tree), std::move(node), std::move(cached)), out);
}

std::shared_ptr<Node> node_of(IUIAutomationElement* element) {
    auto* ours = dynamic_cast<Element*>(element);
    return ours ? ours->node() : nullptr;
}

// --- the raw-view tree walker (https://learn.microsoft.com/windows/win32/api/uiautomationclient/nn-uiautomationclient-iuiautomationtreewalker) ---

class TreeWalker final : public Com<UIAutomationTreeWalkerStubs> {
public:
    explicit TreeWalker(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}

    HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(IUIAutomationElement* element, IUIAutomationCacheRequest* cache,
                                                         IUIAutomationElement** out) override {
        return step(element, cache, out, [](const Node& node) { return node.parent.lock(); });
    }
    HRESULT STDMETHODCALLTYPE GetFirstChildElementBuildCache(IUIAutomationElement* element,
                                                             IUIAutomationCacheRequest* cache,
                                                             IUIAutomationElement** out) override {
        return into(element, cache, out, [](const Node& node) {
            return node.children.empty() ? nullptr : node.children.front();
        });
    }
    HRESULT STDMETHODCALLTYPE GetLastChildElementBuildCache(IUIAutomationElement* element,
                                                            IUIAutomationCacheRequest* cache,
                                                            IUIAutomationElement** out) override {
        return into(element, cache, out, [](const Node& node) {
            return node.children.empty() ? nullptr : node.children.back();
        });
    }
    HRESULT STDMETHODCALLTYPE GetNextSiblingElementBuildCache(IUIAutomationElement* element,
                                                              IUIAutomationCacheRequest* cache,
                                                              IUIAutomationElement** out) override {
        return step(element, cache, out, [](const Node& node) { return sibling(node, +1); });
    }
    HRESULT STDMETHODCALLTYPE GetPreviousSiblingElementBuildCache(IUIAutomationElement* element,
                                                                  IUIAutomationCacheRequest* cache,
                                                                  IUIAutomationElement** out) override {
        return step(element, cache, out, [](const Node& node) { return sibling(node, -1); });
    }
    HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element, IUIAutomationElement** out) override {
        return GetParentElementBuildCache(element, nullptr, out);
    }
    HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element, IUIAutomationElement** out) override {
        return GetFirstChildElementBuildCache(element, nullptr, out);
    }
    HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element,
                                                    IUIAutomationElement** out) override {
        return GetNextSiblingElementBuildCache(element, nullptr, out);
    }
    HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement* element,
                                                        IUIAutomationElement** out) override {
        return GetPreviousSiblingElementBuildCache(element, nullptr, out);
    }

private:
    bool offers(REFIID iid) const override { return iid == IID_IUIAutomationTreeWalker; }

    static std::shared_ptr<Node> sibling(const Node& node, int direction) {
        const auto parent = node.parent.lock();
        if (!parent) return nullptr;  // the desktop has no siblings
        const auto& row = parent->children;
        for (size_t i = 0; i < row.size(); ++i) {
            if (row[i].get() != &node) continue;
            const size_t next = i + static_cast<size_t>(direction);
            return next < row.size() ? row[next] : nullptr;
        }
        return nullptr;
    }

    // Parent and siblings are known to the parent's provider; children to the
    // element's own. NULL and S_OK where there is no such element.
    template <typename Move>
    HRESULT step(IUIAutomationElement* element, IUIAutomationCacheRequest* cache, IUIAutomationElement** out,
                 Move move) {
        return navigate(element, cache, out, move, /*ask_parent=*/true);
    }
    template <typename Move>
    HRESULT into(IUIAutomationElement* element, IUIAutomationCacheRequest* cache, IUIAutomationElement** out,
                 Move move) {
        return navigate(element, cache, out, move, /*ask_parent=*/false);
    }
    template <typename Move>
    HRESULT navigate(IUIAutomationElement* element, IUIAutomationCacheRequest* cache, IUIAutomationElement** out,
                     Move move, bool ask_parent) {
        if (!out) return E_POINTER;
        *out = nullptr;
        const auto node = element ? node_of(element) : nullptr;
        if (!node) return E_INVALIDARG;
        std::unique_lock lock(tree_->mutex());
        if (node->gone) return uia_e_elementnotavailable;
        const auto parent = node->parent.lock();
        const Node& provider = ask_parent && parent ? *parent : *node;
        tree_->wait_while_hung(lock, provider);
        if (const HRESULT failure = failure_of(provider); FAILED(failure)) return failure;
        const std::shared_ptr<Node> target = move(*node);
        lock.unlock();
        if (!target) return S_OK;
        return element_of(tree_, target, cache, out);
    }

    std::shared_ptr<Tree> tree_;
};

// --- the client object (https://learn.microsoft.com/windows/win32/api/uiautomationclient/nn-uiautomationclient-iuiautomation,
// https://learn.microsoft.com/windows/win32/api/uiautomationclient/nn-uiautomationclient-iuiautomation2) ---

class Automation final : public Com<UIAutomation2Stubs> {
public:
    explicit Automation(std::shared_ptr<Tree> tree) : tree_(std::move(tree)) {}

    HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest** out) override {
        if (!out) return E_POINTER;
        return give<IUIAutomationCacheRequest>(new CacheRequest(), out);
    }
    HRESULT STDMETHODCALLTYPE get_RawViewCondition(IUIAutomationCondition** out) override {
        return CreateTrueCondition(out);
    }
    HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** out) override {
        if (!out) return E_POINTER;
        return give<IUIAutomationCondition>(new BoolCondition(true), out);
    }
    HRESULT STDMETHODCALLTYPE CreateFalseCondition(IUIAutomationCondition** out) override {
        if (!out) return E_POINTER;
        return give<IUIAutomationCondition>(new BoolCondition(false), out);
    }
    HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker** out) override {
        if (!out) return E_POINTER;
        return give<IUIAutomationTreeWalker>(new TreeWalker(tree_), out);
    }
    HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUIAutomationCacheRequest* cache,
                                                       IUIAutomationElement** out) override {
        if (!out) return E_POINTER;
        return element_of(tree_, tree_->root(), cache, out);
    }
    HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** out) override {
        return GetRootElementBuildCache(nullptr, out);
    }
    // https://learn.microsoft.com/windows/win32/api/uiautomationclient/nf-uiautomationclient-iuiautomation-getfocusedelementbuildcache
    HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUIAutomationCacheRequest* cache,
                                                          IUIAutomationElement** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::shared_ptr<Node> focus;
        {
            std::lock_guard lock(tree_->mutex());
            focus = tree_->focus && !tree_->focus->gone ? tree_->focus : tree_->root();
        }
        return element_of(tree_, focus, cache, out);
    }
    HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** out) override {
        return GetFocusedElementBuildCache(nullptr, out);
    }

    // The value's type is that of the property: VT_I4 for the control type, VT_BSTR for
    // the names; another type is E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE CreatePropertyCondition(PROPERTYID property, VARIANT value,
                                                      IUIAutomationCondition** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (property == UIA_ControlTypePropertyId) {
            if (value.vt != VT_I4) return E_INVALIDARG;
            return give<IUIAutomationCondition>(new PropertyCondition(property, value.lVal, L""), out);
        }
        if (property == UIA_NamePropertyId || property == UIA_ClassNamePropertyId) {
            if (value.vt != VT_BSTR) return E_INVALIDARG;
            const std::wstring text = value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : L"";
            return give<IUIAutomationCondition>(new PropertyCondition(property, 0, text), out);
        }
        return E_INVALIDARG;  // the stand-in's tree has no other properties
    }
    HRESULT STDMETHODCALLTYPE CreateAndCondition(IUIAutomationCondition* a, IUIAutomationCondition* b,
                                                 IUIAutomationCondition** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!a || !b || !matcher_of(a) || !matcher_of(b)) return E_INVALIDARG;
        return give<IUIAutomationCondition>(new AndCondition(a, b), out);
    }

    HRESULT STDMETHODCALLTYPE get_ConnectionTimeout(DWORD* timeout) override {
        if (!timeout) return E_POINTER;
        std::lock_guard lock(tree_->mutex());
        *timeout = tree_->connection_timeout;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD timeout) override {
        std::lock_guard lock(tree_->mutex());
        tree_->connection_timeout = timeout;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TransactionTimeout(DWORD* timeout) override {
        if (!timeout) return E_POINTER;
        std::lock_guard lock(tree_->mutex());
        *timeout = tree_->transaction_timeout;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD timeout) override {
        std::lock_guard lock(tree_->mutex());
        tree_->transaction_timeout = timeout;
        return S_OK;
    }

private:
    bool offers(REFIID iid) const override { return iid == IID_IUIAutomation || iid == IID_IUIAutomation2; }
    std::shared_ptr<Tree> tree_;
};

void mark_gone(Node& node) {
    node.gone = true;
    for (auto& child : node.children) mark_gone(*child);
}

}  // namespace

Tree::Tree() : root_(std::make_shared<Node>()) {
    root_->control_type = UIA_PaneControlTypeId;
    root_->name = L"桌面";
    root_->class_name = L"#32769";
    root_->rect = screen;
}

std::shared_ptr<Node> Tree::add(const std::shared_ptr<Node>& parent, int control_type, const std::wstring& name,
                                RECT rect, const std::wstring& class_name) {
    auto node = std::make_shared<Node>();
    node->control_type = control_type;
    node->name = name;
    node->class_name = class_name;
    node->rect = rect;
    std::lock_guard lock(mutex_);
    node->parent = parent;
    parent->children.push_back(node);
    return node;
}

void Tree::remove(const std::shared_ptr<Node>& node) {
    std::lock_guard lock(mutex_);
    mark_gone(*node);
    if (const auto parent = node->parent.lock()) {
        auto& row = parent->children;
        row.erase(std::remove(row.begin(), row.end(), node), row.end());
    }
}

void Tree::release_hangs() {
    std::lock_guard lock(mutex_);
    hangs_released_ = true;
    released_.notify_all();
}

void Tree::wait_while_hung(std::unique_lock<std::mutex>& lock, const Node& node) {
    if (hangs(node)) released_.wait(lock, [&] { return hangs_released_; });
}

HRESULT make_client(std::shared_ptr<Tree> tree, IUIAutomation** client) {
    if (!client) return E_POINTER;
    return give<IUIAutomation>(new Automation(std::move(tree)), client);
}

}  // namespace uia_standin
