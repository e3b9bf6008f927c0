-- Pipelining: every write carries DEPTH requests for PATH, sent back to back
-- before any reply is read.
--   wrk ... -s pipeline.lua URL -- PATH DEPTH
function init(args)
    local path = args[1] or "/"
    local depth = tonumber(args[2] or "16")
    local batch = {}
    for i = 1, depth do
        batch[i] = wrk.format(nil, path)
    end
    pipelined = table.concat(batch)
end

function request()
    return pipelined
end
