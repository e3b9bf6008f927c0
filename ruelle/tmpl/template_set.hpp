// The HTML template engine: a set of named templates parsed from files.
//
// Language: text with actions between "{{" and "}}":
//   {{ define "name" }} ... {{ end }}   defines a named template
//   {{ template "name" }}               includes another named template here
// Text outside define blocks forms a template named after the file's base
// name. Templates are prepared (inclusions resolved, cycles refused, the HTML
// context at each inclusion checked, the output precomputed) once, at their
// first execution, under the set's lock; the outcome, prepared or failed, is
// kept. Executions run concurrently and take no lock once a template is
// prepared.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "ruelle/base/error.hpp"
#include "ruelle/embed/file_set.hpp"
#include "ruelle/tmpl/writer.hpp"

namespace ruelle::tmpl {

class TemplateSet {
public:
    // Parses every path of `fs` that matches `pattern` (see embed::matchPattern)
    // into one set. Errors:
    //   "template: pattern matches no files: `PATTERN`"
    //   "template: FILE:LINE: description"   (FILE is the base name)
    static Result<std::shared_ptr<TemplateSet>> parseFS(const embed::FS& fs,
                                                        std::string_view pattern);

    // Parses one text under the file name `fileName` (for tests and tools).
    static Result<std::shared_ptr<TemplateSet>> parseText(std::string_view fileName,
                                                          std::string_view text);

    // The set's name: the base name of the first file parsed.
    const std::string& name() const;

    bool has(std::string_view templateName) const;

    // Executes the named template with `data` (may be null: no data) into `w`.
    // An unknown name or a failed preparation is an error before anything is
    // written.
    Error execute(Writer& w, std::string_view templateName, const std::any* data) const;

    ~TemplateSet();
    TemplateSet(const TemplateSet&) = delete;
    TemplateSet& operator=(const TemplateSet&) = delete;

    struct Impl;

private:
    explicit TemplateSet(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ruelle::tmpl
