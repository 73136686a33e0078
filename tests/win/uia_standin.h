// An in-process stand-in of the UI Automation client interfaces that the backend uses,
// over a tree of elements that a test builds, so that the backend's code runs where no
// usable UI Automation is there (Wine). It answers as Microsoft's documentation of each
// method says (cited in uia_standin.cpp), never as the backend would like it to:
// cached properties come from the cache request that fetched an element, current ones
// from the tree now; an element that has left the tree answers UIA_E_ELEMENTNOTAVAILABLE;
// a node can be made to answer as a provider that does not answer in time
// (UIA_E_TIMEOUT, as after the transaction timeout) or as one of a process of higher
// integrity (E_ACCESSDENIED), or to hang until the test lets it go.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct IUIAutomation;

namespace uia_standin {

struct Node {
    int control_type = 0;  // UIA_..._ControlTypeId
    std::wstring name;
    std::wstring class_name;
    RECT rect{};
    bool offscreen = false;
    // What a request about this node's content (its properties, children and
    // descendants) answers instead of its answer: S_OK for a provider that answers.
    HRESULT failure = S_OK;
    bool hangs = false;  // requests about its content wait until Tree::release_hangs
    std::weak_ptr<Node> focus_on_activate;  // a window: the control SetFocus gives the focus to

    std::weak_ptr<Node> parent;  // none: the desktop
    std::vector<std::shared_ptr<Node>> children;
    bool gone = false;
};

// The desktop: the root, the focus, and what the client object was told.
class Tree {
public:
    Tree();
    std::shared_ptr<Node> root() const { return root_; }
    // Adds a child at the end of parent's children.
    std::shared_ptr<Node> add(const std::shared_ptr<Node>& parent, int control_type, const std::wstring& name,
                              RECT rect, const std::wstring& class_name = L"");
    // Takes node and everything below it off the tree.
    void remove(const std::shared_ptr<Node>& node);
    void release_hangs();

    std::mutex& mutex() const { return mutex_; }
    // Under mutex():
    std::shared_ptr<Node> focus;
    RECT screen{0, 0, 1600, 1000};  // where a maximised window goes
    DWORD connection_timeout = 2000;    // the documented defaults
    DWORD transaction_timeout = 20000;
    // Waits while node or an ancestor hangs; takes the lock and gives it back.
    void wait_while_hung(std::unique_lock<std::mutex>& lock, const Node& node);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool hangs_released_ = false;
    std::shared_ptr<Node> root_;
};

// The client object over a tree, as CoCreateInstance(CLSID_CUIAutomation8) gives it:
// IUIAutomation and IUIAutomation2. The caller owns the reference.
HRESULT make_client(std::shared_ptr<Tree> tree, IUIAutomation** client);

}  // namespace uia_standin
