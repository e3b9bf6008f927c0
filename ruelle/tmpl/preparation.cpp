// A depth-first walk over inclusions. The templates on the walk's stack are
// the ones being prepared, so meeting one of them again is a cycle. Each
// template's outcome depends only on itself and what it includes (every
// inclusion stands in text and every template ends in text), so an included
// template's outcome is recorded as its own and reused by every includer.
#include "ruelle/tmpl/preparation.hpp"

#include <algorithm>
#include <vector>

#include "ruelle/tmpl/html_context.hpp"

namespace ruelle::tmpl {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

class Preparer {
public:
    explicit Preparer(const TemplateTable& table) : table_(table) {}

    // Returns the outcome and records it in `t`.
    Error prepare(Template& t) {
        switch (t.state.load(std::memory_order_relaxed)) {  // we hold the lock
            case Preparation::Prepared:
                return {};
            case Preparation::Failed:
                return t.error;
            case Preparation::Unprepared:
                break;
        }
        stack_.push_back(&t);
        std::string output;
        Error error = build(t, output);
        stack_.pop_back();
        if (error) {
            t.error = error;
            t.state.store(Preparation::Failed, std::memory_order_release);
        } else {
            t.output = std::move(output);
            t.state.store(Preparation::Prepared, std::memory_order_release);
        }
        return error;
    }

private:
    Error build(const Template& t, std::string& output) {
        HtmlContext context = HtmlContext::Text;
        for (const Node& node : t.nodes) {
            if (node.kind == Node::Kind::Text) {
                context = scanHtml(context, node.value);
                output += node.value;
                continue;
            }
            if (context != HtmlContext::Text) {
                return templateError(t.fileName, node.line,
                                     "template " + quoted(t.name) + " includes " +
                                         quoted(node.value) + " " + std::string(describe(context)) +
                                         "; an inclusion must stand in text");
            }
            Template* included = find(node.value);
            if (!included) {
                return templateError(t.fileName, node.line,
                                     "template " + quoted(t.name) + " includes " +
                                         quoted(node.value) + ", which is not defined");
            }
            if (std::find(stack_.begin(), stack_.end(), included) != stack_.end()) {
                return templateError(t.fileName, node.line,
                                     "inclusion cycle: " + cycleFrom(*included));
            }
            if (Error e = prepare(*included)) return e;
            output += included->output;
        }
        if (context != HtmlContext::Text) {
            return templateError(
                t.fileName, t.endLine,
                "template " + quoted(t.name) + " ends " + std::string(describe(context)));
        }
        return {};
    }

    Template* find(const std::string& name) const {
        auto it = table_.find(name);
        return it == table_.end() ? nullptr : it->second.get();
    }

    // "a" -> "b" -> "a": the part of the stack from `start`, back to `start`.
    std::string cycleFrom(const Template& start) const {
        std::string path;
        auto it = std::find(stack_.begin(), stack_.end(), &start);
        for (; it != stack_.end(); ++it) path += quoted((*it)->name) + " -> ";
        return path + quoted(start.name);
    }

    const TemplateTable& table_;
    std::vector<Template*> stack_;
};

}  // namespace

void prepare(const TemplateTable& table, Template& t) { Preparer(table).prepare(t); }

}  // namespace ruelle::tmpl
