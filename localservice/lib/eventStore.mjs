// In-memory event store for SSE resumability. Event ids are
// "<streamId>_<sequence>", so replay order is the order events were stored,
// even for events written within the same millisecond.
const MAX_EVENTS = 10_000;

export class MemoryEventStore {
    constructor() {
        this.events = new Map(); // eventId -> { streamId, message }, insertion-ordered
        this.sequence = 0;
    }

    async storeEvent(streamId, message) {
        this.sequence += 1;
        const eventId = `${streamId}_${String(this.sequence).padStart(10, '0')}`;
        this.events.set(eventId, { streamId, message });
        if (this.events.size > MAX_EVENTS) this.events.delete(this.events.keys().next().value);
        return eventId;
    }

    async getStreamIdForEventId(eventId) {
        return this.events.get(eventId)?.streamId;
    }

    async replayEventsAfter(lastEventId, { send }) {
        const entry = this.events.get(lastEventId);
        if (!entry) return '';
        let after = false;
        for (const [eventId, { streamId, message }] of this.events) {
            if (eventId === lastEventId) {
                after = true;
                continue;
            }
            // Priming events carry an empty message and are not replayed.
            if (after && streamId === entry.streamId && message && Object.keys(message).length > 0) {
                await send(eventId, message);
            }
        }
        return entry.streamId;
    }
}
