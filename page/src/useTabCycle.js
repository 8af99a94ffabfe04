import { useEffect } from 'react';

const FOCUSABLE = 'button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), [tabindex]:not([tabindex="-1"])';

function reachable(element) {
  if (element.closest('[inert], [aria-hidden="true"]')) return false;
  return typeof element.checkVisibility === 'function' ? element.checkVisibility() : true;
}

// Tab from the page's last control goes to its first, and Shift+Tab from the first to the last.
// Left to itself the web view passes focus out of the page there, a stop that shows nothing.
// A modal dialog keeps its own round.
export function useTabCycle(rootRef) {
  useEffect(() => {
    function handleKeyDown(event) {
      if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      const root = rootRef.current;
      const active = document.activeElement;
      if (!root || active?.closest?.('[role="dialog"]')) return;
      const controls = [...root.querySelectorAll(FOCUSABLE)].filter(reachable);
      if (controls.length === 0) return;
      const first = controls[0];
      const last = controls[controls.length - 1];
      const inside = active !== root && root.contains(active);
      const atEdge = event.shiftKey ? active === first || !inside : active === last;
      if (!atEdge) return;
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    }
    window.addEventListener('keydown', handleKeyDown);
    return () => window.removeEventListener('keydown', handleKeyDown);
  }, [rootRef]);
}
