// The set owns the parsed templates. Execution reads a template's
// preparation state with an acquire load; only an unprepared template takes
// the set's lock, so a prepared page costs a map lookup and one write.
#include "ruelle/tmpl/template_set.hpp"

#include <mutex>

#include "ruelle/base/base_name.hpp"
#include "ruelle/tmpl/parser.hpp"
#include "ruelle/tmpl/preparation.hpp"
#include "ruelle/tmpl/template.hpp"

namespace ruelle::tmpl {

struct TemplateSet::Impl {
    std::string name;
    TemplateTable templates;
    // One mutex serves the whole set, because preparing a template also changes the state of the
    // templates it includes.
    std::mutex prepareMutex;
};

TemplateSet::TemplateSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
TemplateSet::~TemplateSet() = default;

Result<std::shared_ptr<TemplateSet>> TemplateSet::parseFS(const embed::FS& fs,
                                                          std::string_view pattern) {
    Result<std::vector<std::string>> paths = fs.glob(pattern);
    if (!paths.ok()) return {nullptr, paths.error};
    if (paths.value.empty()) {
        return {nullptr, Error::fromText("template: pattern matches no files: `" +
                                         std::string(pattern) + "`")};
    }
    auto impl = std::make_unique<Impl>();
    impl->name = baseName(paths.value.front());
    for (const std::string& path : paths.value) {
        Result<std::string_view> bytes = fs.readFile(path);
        if (!bytes.ok()) return {nullptr, bytes.error};
        // Every file adds to the same table, so inclusions can cross files; the first failure
        // drops the whole table and no partial set gets out.
        if (Error e = parseFile(std::string(baseName(path)), bytes.value, impl->templates))
            return {nullptr, e};
    }
    // The constructor is private, so std::make_shared could not call it; a plain new inside this
    // member can.
    return {std::shared_ptr<TemplateSet>(new TemplateSet(std::move(impl))), {}};
}

Result<std::shared_ptr<TemplateSet>> TemplateSet::parseText(std::string_view fileName,
                                                            std::string_view text) {
    auto impl = std::make_unique<Impl>();
    impl->name = baseName(fileName);
    if (Error e = parseFile(impl->name, text, impl->templates)) return {nullptr, e};
    return {std::shared_ptr<TemplateSet>(new TemplateSet(std::move(impl))), {}};
}

const std::string& TemplateSet::name() const { return impl_->name; }

bool TemplateSet::has(std::string_view templateName) const {
    return impl_->templates.find(templateName) != impl_->templates.end();
}

// There are no data actions, so `data` has nothing to reach.
Error TemplateSet::execute(Writer& w, std::string_view templateName, const std::any*) const {
    auto it = impl_->templates.find(templateName);
    if (it == impl_->templates.end()) {
        return Error::fromText("template: no template \"" + std::string(templateName) +
                               "\" associated with template \"" + impl_->name + "\"");
    }
    // The unique_ptr does not pass on the constness of this method, which lets a const execute
    // prepare the template.
    Template& t = *it->second;
    Preparation state = t.state.load(std::memory_order_acquire);
    if (state == Preparation::Unprepared) {
        std::lock_guard lock(impl_->prepareMutex);
        // Two threads can both load Unprepared and take the lock in turn, so this call may meet a
        // template already settled. Preparation must leave such a template alone, since other
        // threads may be reading its output without the lock.
        prepare(impl_->templates, t);
        // Relaxed is enough here: the mutex already orders this load after the store of whichever
        // thread prepared the template.
        state = t.state.load(std::memory_order_relaxed);
    }
    if (state == Preparation::Failed) return t.error;
    return w.write(t.output);
}

}  // namespace ruelle::tmpl
