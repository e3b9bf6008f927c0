-- A visitor's mix: every route of the site (the six pages, both stylesheets,
-- the route listing, both placeholder routes) and two paths that do not
-- exist, requested in turn; each wrk thread starts at another place in the
-- list so that the connections do not move in step.
local paths = {
    "/", "/a-propos", "/actualite", "/vie-etudiante", "/documentation", "/formulaires",
    "/static/general.css", "/static/index.css", "/v1",
    "/actualite/bench-article", "/vie-etudiante/bench-organisme",
    "/nope", "/static/other.css",
}

local threads = 0
function setup(thread)
    threads = threads + 1
    thread:set("offset", threads)
end

local requests = {}
local position = 1
function init(args)
    for i, path in ipairs(paths) do
        requests[i] = wrk.format(nil, path)
    end
    position = (offset or 1) % #requests + 1
end

function request()
    local r = requests[position]
    position = position % #requests + 1
    return r
end
