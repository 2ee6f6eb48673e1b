// The subclassing adapter: the class check at attachment, the tree it answers from and the
// notifications it queues and raises.
#include "os/ax/adapter.h"

#include <iterator>
#include <set>
#include <utility>

#include "os/ax/attached.h"

namespace os::ax {

namespace adapter_detail {

void Attached::apply(TreeUpdate update) {
  if (update.tree) {
    nodes.clear();
    root = update.tree->root;
  }
  std::set<uint64_t> changed_values;
  for (const auto& [id, node] : update.nodes) {
    auto it = nodes.find(id);
    if (it != nodes.end() && it->second.value != node.value) changed_values.insert(id);
    nodes.insert_or_assign(id, node);
  }
  // Only what the root reaches stays.
  std::set<uint64_t> reached;
  std::vector<uint64_t> stack;
  if (nodes.contains(root)) stack.push_back(root);
  while (!stack.empty()) {
    const uint64_t id = stack.back();
    stack.pop_back();
    if (!reached.insert(id).second) continue;
    for (uint64_t child : nodes.at(id).children)
      if (nodes.contains(child)) stack.push_back(child);
  }
  std::erase_if(nodes, [&](const auto& entry) { return !reached.contains(entry.first); });
  for (uint64_t id : changed_values)
    if (nodes.contains(id)) queued.emplace_back(kValueChanged);
  if (update.focus != focus) {
    focus = update.focus;
    if (view_focused.value_or(false)) queued.emplace_back(kFocusChanged);
  }
  ++applied;
  last = std::move(update);
}

}  // namespace adapter_detail

std::expected<std::unique_ptr<SubclassingAdapter>, std::string> SubclassingAdapter::attach(
    const std::shared_ptr<appkit::NSView>& view, std::unique_ptr<ActivationHandler> activation,
    std::unique_ptr<ActionHandler> actions) {
  const std::shared_ptr<appkit::Class>& actual = view->object_class();
  const std::any declared = view->send("class");
  const auto* cls = std::any_cast<std::shared_ptr<appkit::Class>>(&declared);
  if (!cls || *cls != actual) return std::unexpected(actual ? actual->name : std::string());
  auto attached = std::make_shared<adapter_detail::Attached>();
  attached->activation = std::move(activation);
  attached->actions = std::move(actions);
  sim::attach(view.get(), attached);
  auto adapter = std::unique_ptr<SubclassingAdapter>(new SubclassingAdapter(attached));
  adapter->view_ = view.get();
  return adapter;
}

SubclassingAdapter::~SubclassingAdapter() {
  std::shared_ptr<ActivationHandler> activation;
  std::shared_ptr<ActionHandler> actions;
  {
    std::lock_guard lock(attached_->mutex);
    attached_->attached = false;
    attached_->active = false;
    activation = std::move(attached_->activation);
    actions = std::move(attached_->actions);
  }
  sim::detach(view_);
}

bool SubclassingAdapter::update_if_active(TreeUpdate update) {
  std::lock_guard lock(attached_->mutex);
  if (!attached_->active) return false;
  attached_->apply(std::move(update));
  return true;
}

void SubclassingAdapter::update_view_focus_state(bool focused) {
  std::lock_guard lock(attached_->mutex);
  if (attached_->view_focused == focused) return;
  attached_->view_focused = focused;
  if (attached_->active) attached_->queued.emplace_back(adapter_detail::kFocusChanged);
}

void SubclassingAdapter::raise_events() {
  std::lock_guard lock(attached_->mutex);
  auto& raised = attached_->raised;
  raised.insert(raised.end(), std::make_move_iterator(attached_->queued.begin()),
                std::make_move_iterator(attached_->queued.end()));
  attached_->queued.clear();
}

std::string_view role_spelling(Role role) {
  static constexpr std::string_view kNames[] = {
#define OS_AX_ROLE_NAME(name) #name,
      OS_AX_ROLES(OS_AX_ROLE_NAME)
#undef OS_AX_ROLE_NAME
  };
  const auto i = size_t(role);
  return i < std::size(kNames) ? kNames[i] : kNames[0];
}

std::string_view action_spelling(Action action) {
  static constexpr std::string_view kNames[] = {
#define OS_AX_ACTION_NAME(name) #name,
      OS_AX_ACTIONS(OS_AX_ACTION_NAME)
#undef OS_AX_ACTION_NAME
  };
  const auto i = size_t(action);
  return i < std::size(kNames) ? kNames[i] : kNames[0];
}

}  // namespace os::ax
