-- Behaviour tables that record what they receive: by-name and input events
-- in the global list `events` ("name:Event args"), per-frame events as
-- counts in the table itself (self.counts.Update).
local Probe = {}

events = {}

local EVENTS = {"Awake", "Start", "OnEnable", "OnDisable", "OnDestroy", "OnClick", "OnTriggerEnter",
                "OnTriggerExit", "OnApplicationFocus", "OnOccurCollider"}
local PER_FRAME = {"Update", "FixedUpdate", "LateUpdate"}

local function describe(v)
  if type(v) == "table" then return v.name or "table" end
  if type(v) == "userdata" then return v.name end
  return tostring(v)
end

-- without: names of functions the table lacks ({Update = true}).
function Probe.new(name, without)
  without = without or {}
  local t = {name = name, counts = {}}
  for _, e in ipairs(EVENTS) do
    if not without[e] then
      t[e] = function(self, ...)
        local text = describe(self) .. ":" .. e
        for i = 1, select("#", ...) do text = text .. " " .. describe((select(i, ...))) end
        events[#events + 1] = text
      end
    end
  end
  for _, e in ipairs(PER_FRAME) do
    if not without[e] then
      t[e] = function(self) self.counts[e] = (self.counts[e] or 0) + 1 end
    end
  end
  return t
end

function Probe.count(t, e) return t.counts[e] or 0 end

return Probe
